// The progress of the search and crawl commands as a user sees it: one live line on a terminal,
// redrawn below each result and cleared at the end, counts that follow a download as it runs, one
// summary line when standard error is no terminal, and nothing with --no-progress. Each test runs
// the built sitewend-cli in a program folder of its own; the texts are the English language
// file's, the default of a fresh program folder.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <httplib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/cli/Terminal.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Matcher;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAreArray;

namespace {

using namespace std::chrono_literals;

const std::string Redraw = "\r\033[K";

// A site whose start page links two pages, a missing one (404) and a slow one that is answered
// only once the test opens its gate. Every page it has holds "needle".
class TGatedSite {
  public:
    TGatedSite() {
        Server.Page("/", 200, "text/html",
                    "<p>needle</p><a href='a.html'>a</a> <a href='b.html'>b</a> "
                    "<a href='missing.html'>m</a> <a href='slow.html'>s</a>");
        Server.Page("/a.html", 200, "text/html", "<p>needle a</p>");
        Server.Page("/b.html", 200, "text/html", "<p>needle b</p>");
        Server.Handle("/slow.html", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(Mutex);
            // Bounded, so that a failed test cannot hold the server forever.
            GateChanged.wait_for(lock, 60s, [this] { return GateOpen; });
            response.set_content("<p>needle slow</p>", "text/html");
        });
    }
    ~TGatedSite() { OpenGate(); }

    void OpenGate() {
        {
            std::lock_guard lock(Mutex);
            GateOpen = true;
        }
        GateChanged.notify_all();
    }
    std::vector<std::string> Pages() const {
        return {Server.Url("/"), Server.Url("/a.html"), Server.Url("/b.html"),
                Server.Url("/slow.html")};
    }

    TTestServer Server;

  private:
    std::mutex Mutex;
    std::condition_variable GateChanged;
    bool GateOpen = false;
};

// The texts each draw of the live line wrote: what follows each "\r\033[K" up to the next one or
// the next line end ("" for a clear).
std::vector<std::string> Draws(const std::string& received) {
    std::vector<std::string> draws;
    for (std::size_t at = received.find(Redraw); at != std::string::npos;) {
        const std::size_t from = at + Redraw.size();
        const std::size_t next = std::min(received.find(Redraw, from), received.find("\r\n", from));
        draws.push_back(
            received.substr(from, next == std::string::npos ? std::string::npos : next - from));
        at = received.find(Redraw, from);
    }
    return draws;
}

bool IsProgressText(const std::string& text) {
    return text.find("IN QUEUE: ") != std::string::npos || text.find("DONE: ") != std::string::npos;
}

// How many rows of the screen hold progress text.
std::size_t ProgressRows(const TScreen& screen) {
    return static_cast<std::size_t>(
        std::count_if(screen.Shown().begin(), screen.Shown().end(), IsProgressText));
}

class Progress : public ::testing::Test {
  protected:
    std::vector<std::string> Command(const std::vector<std::string>& args) const {
        std::vector<std::string> command = {"/usr/bin/env", "SITEWEND_HOME=" + Home.Path().string(),
                                            SITEWEND_CLI};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
    TRun Run(const std::string& args) const {
        return RunCli(args + " </dev/null", Home / "stderr.txt",
                      "SITEWEND_HOME=" + Quote(Home.Path().string()) + " timeout 60 ");
    }

    TTempFolder Home{"sitewend-progress"};
};

// Results and progress on one terminal: the live line goes before each result and comes back below
// it, so the terminal never holds more than one progress row; while the slow page downloads, the
// line shows it being downloaded (not counts from before it started); at the end it is cleared,
// leaving the results alone.
TEST_F(Progress, OneLiveLineOnTheTerminalFollowsTheDownloadAndIsClearedAtTheEnd) {
    TGatedSite site;
    TTerminalChild child(Command({"search", site.Server.Url("/"), "needle", "--cache", "no",
                                  "--proxy-type", "direct", "--retries", "0", "--color", "never"}),
                         {STDOUT_FILENO, STDERR_FILENO}, (Home / "none.txt").string());
    ASSERT_TRUE(child.Started());

    // The three fast pages are listed and the slow one is downloading: the live line says so
    // while the page is still held back by the server.
    const std::vector<std::string> fast = {site.Server.Url("/"), site.Server.Url("/a.html"),
                                           site.Server.Url("/b.html")};
    TScreen screen;
    std::size_t fed = 0;
    std::size_t mostProgressRows = 0;
    const auto follow = [&](const std::string& received) {
        screen.Feed(received.substr(fed));
        fed = received.size();
        mostProgressRows = std::max(mostProgressRows, ProgressRows(screen));
    };
    const bool downloading = child.ReadUntil(
        [&](const std::string& received) {
            follow(received);
            const std::vector<std::string>& rows = screen.Shown();
            const bool listed = std::all_of(fast.begin(), fast.end(), [&](const std::string& page) {
                return std::find(rows.begin(), rows.end(), page) != rows.end();
            });
            return listed && screen.LastRow().find("downloading: 1 ") != std::string::npos &&
                   screen.LastRow().find("DONE: 3 ") != std::string::npos;
        },
        60s);
    site.OpenGate();
    EXPECT_TRUE(downloading) << child.Received();
    EXPECT_EQ(child.ReadToEnd(60s), 0) << child.Received();
    follow(child.Received());

    // At no time two progress rows; at the end, the results, the message about the missing page
    // and an empty row.
    EXPECT_EQ(mostProgressRows, 1u) << child.Received();
    std::vector<std::string> rows = screen.Shown();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "") << child.Received();
    rows.pop_back();
    const auto message = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
        return row == "sitewend-cli: " + site.Server.Url("/missing.html") + ": 404 Not Found";
    });
    ASSERT_NE(message, rows.end()) << child.Received();
    rows.erase(message);
    EXPECT_THAT(rows, UnorderedElementsAreArray(site.Pages())) << child.Received();
    // The line is drawn again right below each result, and the last redraw is a clear.
    for (const std::string& page : site.Pages()) {
        const std::size_t at = child.Received().find(page + "\r\n" + Redraw);
        ASSERT_NE(at, std::string::npos) << page;
        const std::vector<std::string> after = Draws(child.Received().substr(at));
        ASSERT_FALSE(after.empty()) << page;
        EXPECT_TRUE(IsProgressText(after.front())) << after.front();
    }
    const std::vector<std::string> draws = Draws(child.Received());
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws.back(), "");
    // No all-zero counts before the crawl has done anything.
    EXPECT_THAT(draws.front(), Not(HasSubstr("IN QUEUE: 0   downloading: 0"))) << draws.front();
}

// The crawl's links go to a file while standard error is a terminal: nothing is written to the
// file's account on the terminal, so the live line is only ever redrawn in place (one row), and
// the message about the missing page is the one row left at the end. The crawl speaks the
// search's words. On a narrow terminal the line is cut short of its width, so that it never wraps
// onto a row a redraw would leave behind.
TEST_F(Progress, CrawlIntoAFileRedrawsTheLineInPlaceAndLeavesOnlyItsMessages) {
    TGatedSite site;
    const auto links = Home / "links.txt";
    constexpr unsigned short Columns = 60;
    TTerminalChild child(
        Command({"crawl", site.Server.Url("/"), "--proxy-type", "direct", "--retries", "0"}),
        {STDERR_FILENO}, links.string(), Columns);
    ASSERT_TRUE(child.Started());
    TScreen screen;
    std::size_t fed = 0;
    const bool downloading = child.ReadUntil(
        [&](const std::string& received) {
            screen.Feed(received.substr(fed));
            fed = received.size();
            return screen.LastRow().find("downloading: 1 ") != std::string::npos &&
                   screen.LastRow().find("DONE: 3 ") != std::string::npos;
        },
        60s);
    site.OpenGate();
    EXPECT_TRUE(downloading) << child.Received();
    EXPECT_EQ(child.ReadToEnd(60s), 0) << child.Received();
    screen.Feed(child.Received().substr(fed));

    EXPECT_THAT(screen.Shown(),
                ElementsAre(HasSubstr("sitewend-cli: " + site.Server.Url("/missing.html")), ""))
        << child.Received();
    EXPECT_EQ(Lines(ReadFile(links)).size(), 4u) << ReadFile(links);
    // Every redraw but the last draws the counts: the links never cleared the line.
    std::vector<std::string> draws = Draws(child.Received());
    ASSERT_GE(draws.size(), 2u);
    EXPECT_EQ(draws.back(), "");
    draws.pop_back();
    for (const std::string& draw : draws) {
        EXPECT_TRUE(draw.starts_with("IN QUEUE: ") || draw.starts_with("sitewend-cli: ")) << draw;
        if (draw.starts_with("IN QUEUE: ")) {
            EXPECT_EQ(draw.size(), Columns - 1u) << draw;
        }
    }
}

// Standard error that is no terminal gets no line per update, only the summary at the end;
// --no-progress leaves even that out, on a terminal too. Messages come through either way.
TEST_F(Progress, WithoutATerminalOneSummaryLineAndWithNoProgressNothing) {
    TGatedSite site;
    site.OpenGate();
    const std::string start = Quote(site.Server.Url("/"));
    const std::string missing = site.Server.Url("/missing.html");
    const std::string crawlSummary = "DONE: 4   retries: 0   errors: 1";
    // The message for the missing page, the same from both commands.
    const Matcher<std::string> searchError = Eq("sitewend-cli: " + missing + ": 404 Not Found");
    const Matcher<std::string> crawlError = searchError;
    const struct {
        const char* Name;
        std::string Args;
        std::vector<Matcher<std::string>> Err;  // the lines of standard error, in order
    } cases[] = {
        {"search", "search " + start + " needle --cache no", {searchError, Eq(crawlSummary)}},
        {"search --no-progress",
         "search " + start + " needle --cache no --no-progress",
         {searchError}},
        {"cache search", "search " + start + " needle --cache yes", {Eq("PAGE: 4/4")}},
        {"cache search --no-progress", "search " + start + " needle --cache yes --no-progress", {}},
        {"crawl", "crawl " + start, {crawlError, Eq(crawlSummary)}},
        {"crawl --no-progress", "crawl " + start + " --no-progress", {crawlError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Run(c.Args + " --proxy-type direct --retries 0");
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_FALSE(run.Out.empty());
        EXPECT_THAT(Lines(run.Err), ElementsAreArray(c.Err)) << run.Err;
    }

    for (const std::string command : {"search", "crawl"}) {
        EXPECT_THAT(Run(command + " --help").Out, HasSubstr("\n  --no-progress "));
    }

    // On a terminal, --no-progress shows nothing but the results and the messages.
    for (const std::string command : {"search", "crawl"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, site.Server.Url("/")};
        if (command == "search") {
            args.insert(args.end(), {"needle", "--cache", "no"});
        }
        args.insert(args.end(), {"--proxy-type", "direct", "--retries", "0", "--no-progress"});
        TTerminalChild child(Command(args), {STDOUT_FILENO, STDERR_FILENO},
                             (Home / "none.txt").string());
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.ReadToEnd(60s), 0) << child.Received();
        EXPECT_THAT(child.Received(), Not(HasSubstr(Redraw)));
        EXPECT_THAT(child.Received(), Not(HasSubstr("DONE: ")));
        EXPECT_THAT(child.Received(), HasSubstr(missing));
    }
}

}  // namespace
