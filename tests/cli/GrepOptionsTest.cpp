#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "tests/cli/CliRun.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The search command's grep-style options and outputs, and the option syntax both commands share,
// run against the built program and a site on 127.0.0.1.

namespace {

// The start page links four pages: "needle" stands once in a.html, twice in c.html, nowhere in
// b.html (only in a link's address) and nowhere in gone.html, which is not there (404).
void ServeNeedleSite(TTestServer& server) {
    const std::string html = "text/html; charset=utf-8";
    server.Page("/", 200, html,
                "<p>Start</p><a href=\"a.html\">a</a> <a href=\"b.html\">b</a> "
                "<a href=\"c.html\">c</a> <a href=\"gone.html\">g</a>");
    server.Page("/a.html", 200, html, "<p>one needle here</p>");
    server.Page("/b.html", 200, html, "<p>nothing</p><a href=\"needle.html\">x</a>");
    server.Page("/c.html", 200, html, "<p>a needle and another needle too</p>");
    server.Page("/needle.html", 200, html, "<p>no match in the text</p>");
}

class GrepOptions : public ::testing::Test {
  protected:
    void SetUp() override { ServeNeedleSite(Server); }

    // Runs sitewend-cli with args (shell text) in Home, standard input empty and standard error
    // in a file (neither is a terminal), stopped after 60 seconds.
    TRun Run(const std::string& args, const std::string& environment = {}) const {
        return RunCli(
            args + " </dev/null", Home / "stderr.txt",
            environment + "SITEWEND_HOME=" + Quote(Home.Path().string()) + " timeout 60 ");
    }

    // A search of the site's start page with options (shell text), fast and direct.
    TRun Search(const std::string& options, const std::string& environment = {}) const {
        return Run(
            "search " + Quote(Server.Url("/")) + " --tick-ms 1 --proxy-type direct " + options,
            environment);
    }

    // The lines of run's output with the site's root ("http://127.0.0.1:PORT") taken out, sorted.
    std::vector<std::string> SortedLines(const TRun& run) const {
        std::vector<std::string> lines;
        const std::string root = Server.Url("");
        for (std::string line : Lines(run.Out)) {
            for (std::size_t at = line.find(root); at != std::string::npos; at = line.find(root)) {
                line.erase(at, root.size());
            }
            lines.push_back(line);
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    TTestServer Server;
    TTempFolder Home{"sitewend-grep"};
};

TEST_F(GrepOptions, EachOutputOptionPrintsWhatGrepWould) {
    struct TCase {
        std::string Options;
        std::vector<std::string> Lines;  // sorted, the root taken out of every address
    };
    const TCase cases[] = {
        {"needle", {"/a.html", "/c.html"}},
        {"-l needle", {"/a.html", "/c.html"}},
        {"--files-with-matches needle", {"/a.html", "/c.html"}},
        {"-c needle", {"/a.html:1", "/c.html:2"}},
        {"--count -e needle -e one", {"/a.html:2", "/c.html:2"}},
        {"-o needle", {"/a.html:needle", "/c.html:needle", "/c.html:needle"}},
        {"--only-matching -i -e NEEDLE -e too",
         {"/a.html:needle", "/c.html:needle", "/c.html:needle", "/c.html:too"}},
        // -l outranks -c and -o, -c outranks -o and --show.
        {"-l -c -o needle", {"/a.html", "/c.html"}},
        {"-co needle", {"/a.html:1", "/c.html:2"}},
        {"-c --show needle", {"/a.html:1", "/c.html:2"}},
        // Without: no hits to count or show.
        {"-cL needle", {"/:0", "/b.html:0", "/needle.html:0"}},
        {"-L --show needle", {"/", "/b.html", "/needle.html"}},
        {"-L -o needle", {"/", "/b.html", "/needle.html"}},
        // One line per hit, the address in front.
        {"--show -C 1 needle",
         {"/a.html:one needle here", "/c.html:... another needle too", "/c.html:a needle and ..."}},
        {"--show -C1 needle",
         {"/a.html:one needle here", "/c.html:... another needle too", "/c.html:a needle and ..."}},
        {"--show --context 1 needle",
         {"/a.html:one needle here", "/c.html:... another needle too", "/c.html:a needle and ..."}},
        {"--show -B 0 -A 1 needle",
         {"/a.html:... needle here", "/c.html:... needle and ...", "/c.html:... needle too"}},
        {"--show -A0 -B2 needle",
         {"/a.html:one needle ...", "/c.html:... and another needle ...", "/c.html:a needle ..."}},
        {"--show -C0 -e needle -e one",
         {"/a.html:[needle] ... needle ...", "/a.html:[one] one ...",
          "/c.html:[needle] ... needle ...", "/c.html:[needle] ... needle ..."}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options);
        const TRun run = Search("--cache no " + c.Options);
        EXPECT_EQ(run.Status, 0) << run.Err;
        EXPECT_EQ(SortedLines(run), c.Lines);
        EXPECT_EQ(run.Out.find('\033'), std::string::npos);
    }
}

// Each page's hits come as the page is listed: every address once, and the pages in the order
// they were found, under --heading too.
TEST_F(GrepOptions, ShowPrintsEachPageOnceInTheOrderFound) {
    const TRun lines = Search("--cache no --show -C 0 -e needle -e Start");
    ASSERT_EQ(lines.Status, 0) << lines.Err;
    const TRun listed = Search("--cache yes -e needle -e Start");
    ASSERT_EQ(listed.Status, 0) << listed.Err;
    // The addresses in the order the --show lines name them, each kept once.
    std::vector<std::string> named;
    for (const std::string& line : Lines(lines.Out)) {
        const std::size_t colon = line.find(':', Server.Url("/").size() - 1);
        ASSERT_NE(colon, std::string::npos) << line;
        const std::string address = line.substr(0, colon);
        if (named.empty() || named.back() != address) {
            EXPECT_EQ(std::count(named.begin(), named.end(), address), 0) << lines.Out;
            named.push_back(address);
        }
    }
    EXPECT_THAT(named, ::testing::UnorderedElementsAre(Server.Url("/"), Server.Url("/a.html"),
                                                       Server.Url("/c.html")));
    EXPECT_EQ(named.front(), Server.Url("/"));  // the start page is found first

    const TRun heading = Search("--cache yes --show --heading -C 1 needle");
    ASSERT_EQ(heading.Status, 0) << heading.Err;
    const std::vector<std::string> out = Lines(heading.Out);
    const std::vector<std::string> aBlock = {Server.Url("/a.html"), "  1. one needle here"};
    const std::vector<std::string> cBlock = {Server.Url("/c.html"), "  1. a needle and ...",
                                             "  2. ... another needle too"};
    std::vector<std::string> expected = out.empty() || out[0] == aBlock[0] ? aBlock : cBlock;
    expected.push_back("");
    const std::vector<std::string>& second = expected[0] == aBlock[0] ? cBlock : aBlock;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(out, expected);

    const TRun onlyHeading = Search("--cache yes -o --heading needle");
    ASSERT_EQ(onlyHeading.Status, 0) << onlyHeading.Err;
    EXPECT_EQ(std::count(onlyHeading.Out.begin(), onlyHeading.Out.end(), ':'), 4)
        << onlyHeading.Out;  // the two addresses' "http:" and port colons, once each
    EXPECT_EQ(SortedLines(onlyHeading),
              (std::vector<std::string>{"", "/a.html", "/c.html", "needle", "needle", "needle"}));
}

// A page's control bytes never reach the terminal: every hit stays on one line and carries no
// escape sequence, whatever the output.
TEST_F(GrepOptions, ControlBytesOfAPageAreNeutralisedInEveryHitLine) {
    Server.Page("/a.html", 200, "text/html",
                "x\x1b]0;owned\x07 \x1b[2Jzebra\x1b[31m\rfake:line\n y");
    for (const std::string options : {"--show", "-o", "--show --heading", "--color always -o"}) {
        SCOPED_TRACE(options);
        const TRun run = Search("--cache no --no-strip --depth 2 " + options + " zebra");
        ASSERT_EQ(run.Status, 0) << run.Err;
        std::string out = run.Out;
        // The colours of --color always are the program's own; nothing else may escape.
        for (const std::string own : {"\033[35m", "\033[1;31m", "\033[0m"}) {
            for (std::size_t at = out.find(own); at != std::string::npos; at = out.find(own)) {
                out.erase(at, own.size());
            }
        }
        EXPECT_EQ(out.find_first_of("\x1b\x07\r"), std::string::npos) << run.Out;
        // One line per hit: the page's line breaks did not start a line of their own.
        const std::vector<std::string> lines = Lines(out);
        const std::size_t hitLines = std::count_if(
            lines.begin(), lines.end(),
            [](const std::string& line) { return line.find("zebra") != std::string::npos; });
        EXPECT_EQ(hitLines, 1u) << run.Out;
        for (const std::string& line : lines) {
            EXPECT_FALSE(line.starts_with("fake:line") || line.starts_with(" y")) << run.Out;
        }
    }
}

TEST_F(GrepOptions, ColorFollowsTheChoiceAndNoColor) {
    const std::string a = Server.Url("/a.html");
    const std::string colored = "\033[35m" + a + "\033[0m:\033[1;31mneedle\033[0m";
    struct TCase {
        std::string Options;
        std::string Environment;
        bool Colored;
    };
    // Standard output is a pipe here: auto means no colour.
    const TCase cases[] = {
        {"--color always", "", true},
        {"--color=always", "NO_COLOR=1 ", true},
        {"--color never", "", false},
        {"--color auto", "", false},
        {"", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Environment + c.Options);
        const TRun run = Search("--cache no -o --depth 2 " + c.Options + " needle", c.Environment);
        ASSERT_EQ(run.Status, 0) << run.Err;
        if (c.Colored) {
            EXPECT_THAT(run.Out, HasSubstr(colored + "\n"));
        } else {
            EXPECT_THAT(Lines(run.Out), ::testing::Contains(a + ":needle"));
            EXPECT_EQ(run.Out.find('\033'), std::string::npos) << run.Out;
        }
    }
    // The plain list of addresses is coloured too.
    const TRun list = Search("--cache yes --color always -e one");
    EXPECT_EQ(list.Out, "\033[35m" + a + "\033[0m\n");
}

// On a terminal, auto colours unless NO_COLOR is set to something; never wins over the terminal.
TEST_F(GrepOptions, ColorAutoOnATerminalHonoursNoColor) {
    struct TCase {
        std::vector<std::string> Environment;  // env's arguments before the program
        std::string Color;
        bool Colored;
    };
    const TCase cases[] = {
        {{"-u", "NO_COLOR"}, "auto", true}, {{"NO_COLOR="}, "auto", true},
        {{"NO_COLOR=1"}, "auto", false},    {{"-u", "NO_COLOR"}, "never", false},
        {{"NO_COLOR=1"}, "always", true},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> command = {"/usr/bin/env"};
        command.insert(command.end(), c.Environment.begin(), c.Environment.end());
        command.insert(command.end(),
                       {"SITEWEND_HOME=" + Home.Path().string(), SITEWEND_CLI, "search",
                        Server.Url("/"), "needle", "--tick-ms", "1", "--proxy-type", "direct",
                        "--cache", "no", "--depth", "2", "--show", "-C", "1", "--color", c.Color});
        const std::string shown = RunOnTerminal(command, STDOUT_FILENO, Home / "stderr.txt");
        const std::string what = c.Environment.back() + " --color " + c.Color;
        if (c.Colored) {
            EXPECT_THAT(shown, HasSubstr("\033[35m" + Server.Url("/a.html") +
                                         "\033[0m:one \033[1;31mneedle\033[0m here\r\n"))
                << what << "\n"
                << ReadFile(Home / "stderr.txt");
        } else {
            EXPECT_THAT(shown, HasSubstr(Server.Url("/a.html") + ":one needle here\r\n"))
                << what << "\n"
                << ReadFile(Home / "stderr.txt");
            EXPECT_EQ(shown.find('\033'), std::string::npos) << what << ": " << shown;
        }
    }
}

// A site of a start page and 60 pages that all hold the query, fetched one at a time.
void ServeManyHits(TTestServer& server) {
    std::string start = "<p>start</p>";
    for (int i = 0; i < 60; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".html";
        start += "<a href=\"" + path.substr(1) + "\">x</a> ";
        server.Page(path, 200, "text/html", "<p>needle " + std::to_string(i) + "</p>");
    }
    server.Page("/", 200, "text/html", start);
}

TEST_F(GrepOptions, QuietAndMaxCountStopTheCrawlEarlyAndKeepTheCacheWhole) {
    ServeManyHits(Server);
    const TRun quiet = Search("--cache no --threads 1 --rate 20 -q needle");
    EXPECT_EQ(quiet.Status, 0) << quiet.Err;
    EXPECT_EQ(quiet.Out, "");
    const std::size_t quietRequests = Server.Requests().size();
    EXPECT_LT(quietRequests, 30u);
    // What the stopped crawl fetched is in the cache, and its index was merged.
    const TRun cached = Search("--cache yes needle");
    EXPECT_EQ(cached.Status, 0) << cached.Err;
    EXPECT_GE(Lines(cached.Out).size(), 1u);
    EXPECT_EQ(Server.Requests().size(), quietRequests);

    const TRun none = Search("--cache yes -q haystack");
    EXPECT_EQ(none.Status, 1) << none.Err;
    EXPECT_EQ(none.Out, "");

    const std::size_t before = Server.Requests().size();
    const TRun three = Search("--cache no --threads 1 --rate 20 -m 3 -c needle");
    EXPECT_EQ(three.Status, 0) << three.Err;
    EXPECT_EQ(Lines(three.Out).size(), 3u) << three.Out;
    EXPECT_LT(Server.Requests().size() - before, 30u);

    for (const std::string options : {"--max-count=1", "-m1", "-lm 1"}) {
        const TRun one = Search("--cache yes " + options + " needle");
        EXPECT_EQ(one.Status, 0) << options << "\n" << one.Err;
        EXPECT_EQ(Lines(one.Out).size(), 1u) << options << "\n" << one.Out;
    }
}

TEST_F(GrepOptions, JsonWritesBeginPageAndSummaryRecords) {
    const TRun run = Search("--cache no --no-strip --json -e needle -e here");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 5u) << run.Out;
    std::vector<nlohmann::json> records;
    for (const std::string& line : lines) {
        records.push_back(nlohmann::json::parse(line));
    }
    EXPECT_EQ(records.front()["type"], "begin");
    EXPECT_EQ(records.front()["start"], Server.Url("/"));
    EXPECT_EQ(records.front()["queries"], nlohmann::json({"needle", "here"}));
    EXPECT_THAT(records.front()["time"].get<std::string>(),
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

    std::map<std::string, nlohmann::json> pages;
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
        EXPECT_EQ(records[i]["type"], "page");
        pages[records[i]["address"].get<std::string>()] = records[i];
    }
    ASSERT_EQ(pages.count(Server.Url("/a.html")), 1u) << run.Out;
    ASSERT_EQ(pages.count(Server.Url("/c.html")), 1u) << run.Out;
    const std::string cBody = "<p>a needle and another needle too</p>";
    const nlohmann::json& c = pages[Server.Url("/c.html")];
    EXPECT_EQ(c["status"], 200);
    EXPECT_EQ(c["depth"], 2);
    EXPECT_EQ(c["charset"], "UTF-8");
    ASSERT_EQ(c["hits"].size(), 2u);
    for (const nlohmann::json& hit : c["hits"]) {
        // An ASCII page searched whole is its own decoded text.
        EXPECT_EQ(cBody.substr(hit["offset"].get<std::size_t>(), hit["length"].get<std::size_t>()),
                  "needle");
        EXPECT_EQ(hit["query"], "needle");
        EXPECT_EQ(hit["query_index"], 0);
    }
    EXPECT_EQ(c["hits"][0]["offset"], 5);
    EXPECT_EQ(c["hits"][1]["offset"], 24);
    EXPECT_EQ(c["hits"][1]["before"], "needle and another ");
    const nlohmann::json& a = pages[Server.Url("/a.html")];
    ASSERT_EQ(a["hits"].size(), 2u);
    EXPECT_EQ(a["hits"][0]["text"], "needle");
    EXPECT_EQ(a["hits"][0]["offset"], 7);
    EXPECT_EQ(a["hits"][1]["query"], "here");
    EXPECT_EQ(a["hits"][1]["query_index"], 1);
    EXPECT_EQ(a["hits"][1]["offset"], 14);
    // b.html holds the query in a link's address only, which the whole text keeps.
    ASSERT_EQ(pages.count(Server.Url("/b.html")), 1u) << run.Out;

    const nlohmann::json& summary = records.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["source"], "crawl");
    EXPECT_EQ(summary["listed"], 3);
    EXPECT_EQ(summary["fetched"], 5);  // the start page, a, b, c and needle.html
    EXPECT_EQ(summary["failed"], 1);   // gone.html
    EXPECT_TRUE(summary["elapsed"].is_number());

    // From the cache: no status or depth is kept, the charset is read again.
    const TRun cached = Search("--cache yes --json needle");
    ASSERT_EQ(cached.Status, 0) << cached.Err;
    const std::vector<std::string> cachedLines = Lines(cached.Out);
    ASSERT_EQ(cachedLines.size(), 4u) << cached.Out;
    const nlohmann::json page = nlohmann::json::parse(cachedLines[1]);
    EXPECT_TRUE(page["status"].is_null());
    EXPECT_TRUE(page["depth"].is_null());
    EXPECT_EQ(page["charset"], "UTF-8");
    const nlohmann::json cacheSummary = nlohmann::json::parse(cachedLines.back());
    EXPECT_EQ(cacheSummary["source"], "cache");
    EXPECT_EQ(cacheSummary["fetched"], 0);
    EXPECT_EQ(cacheSummary["listed"], 2);

    // The start page is level 1; -L lists pages without hits.
    const TRun without = Search("--cache yes --json -L needle");
    ASSERT_EQ(without.Status, 0) << without.Err;
    for (const std::string& line : Lines(without.Out)) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record["type"] == "page") {
            EXPECT_TRUE(record["hits"].empty()) << line;
        }
    }

    // --json-lines keeps one object per page, as scripts read it.
    const TRun objects = Search("--cache yes --json-lines -e one");
    ASSERT_EQ(objects.Status, 0) << objects.Err;
    EXPECT_EQ(objects.Out, "{\"address\": \"" + Server.Url("/a.html") +
                               "\", \"hits\": [{\"query\": \"one\", \"text\": \"one\", "
                               "\"before\": \"\", \"after\": \" needle here\"}]}\n");
}

// A page the server calls unchanged (304 to the validators of the cached copy) is searched as
// cached, and its record says so rather than leaving the status unknown.
TEST_F(GrepOptions, APageTheServerCallsUnchangedIsRecordedWith304) {
    Server.Handle("/tagged.html", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("If-None-Match") == "\"v1\"") {
            response.status = 304;
            return;
        }
        response.set_header("ETag", "\"v1\"");
        response.set_content("<p>a tagged needle</p>", "text/html; charset=utf-8");
    });
    const std::string start = Quote(Server.Url("/tagged.html"));
    for (const int status : {200, 304}) {
        SCOPED_TRACE(status);
        const TRun run =
            Run("search " + start + " --tick-ms 1 --proxy-type direct --cache no --json needle");
        ASSERT_EQ(run.Status, 0) << run.Err;
        const std::vector<std::string> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), 3u) << run.Out;
        const nlohmann::json page = nlohmann::json::parse(lines[1]);
        EXPECT_EQ(page["status"], status);
        EXPECT_EQ(page["hits"].size(), 1u);
    }
}

TEST_F(GrepOptions, StartPageRecordIsLevelOne) {
    const TRun run = Search("--cache no --json --depth 1 Start");
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::vector<std::string> lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 3u) << run.Out;
    const nlohmann::json page = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(page["address"], Server.Url("/"));
    EXPECT_EQ(page["depth"], 1);
    EXPECT_EQ(page["status"], 200);
}

// --name=value is the same as --name value for every long option with a value, in both commands.
TEST_F(GrepOptions, LongOptionsTakeTheirValueAfterAnEqualsSign) {
    const TRun search = Search(
        "--cache=no --depth=2 --follow=site --threads=2 --retries=0 "
        "--timeout=30 --rate=0 --before=0 --after=1 --show "
        "--query=needle --default-encoding=utf-8 --max-count=5");
    ASSERT_EQ(search.Status, 0) << search.Err;
    EXPECT_EQ(SortedLines(search),
              (std::vector<std::string>{"/a.html:... needle here", "/c.html:... needle and ...",
                                        "/c.html:... needle too"}));
    EXPECT_EQ(Server.Hits("/needle.html"), 0);  // --depth=2 kept b.html's link unfetched

    // An equals sign after -- is the query's own.
    const TRun query = Search("--cache=yes -- '--x=y'");
    EXPECT_EQ(query.Status, 1) << query.Err;

    const auto out = Home / "links.txt";
    const TRun crawl =
        Run("crawl " + Quote(Server.Url("/")) + " --depth=1 --tick-ms=1 --proxy-type=direct " +
            "--report=site --out=" + Quote(out.string()));
    ASSERT_EQ(crawl.Status, 0) << crawl.Err;
    const std::string links = ReadFile(out);
    EXPECT_THAT(links, HasSubstr(Server.Url("/a.html")));
    EXPECT_EQ(Server.Hits("/a.html"), 1);  // fetched by the search, not by the crawl of depth 1
}

TEST_F(GrepOptions, WrongOptionsSayWhatIsWrongAndSuggestANearName) {
    struct TCase {
        std::string Args;
        std::string Message;
    };
    const std::string start = " http://127.0.0.1:1/ ";
    const TCase cases[] = {
        {"search" + start + "a --depht 2",
         "sitewend-cli search: unknown option --depht; did you mean '--depth'?\n"
         "Try 'sitewend-cli search --help'.\n"},
        {"search" + start + "a --folow=site",
         "sitewend-cli search: unknown option --folow; did you mean '--follow'?\n"},
        {"search" + start + "a --only-matchin", "did you mean '--only-matching'?"},
        {"search" + start + "a --jsn", "did you mean '--json'?"},
        {"search" + start + "a --frobnicate", "unknown option --frobnicate\n"},
        {"search" + start + "a -Z", "unknown option -Z\n"},
        {"search" + start + "a --regex=x", "--regex takes no value (\"--regex=x\")"},
        {"search" + start + "a --show=yes", "--show takes no value"},
        {"search" + start + "a --cache=maybe", "--cache takes yes, no or ask, not \"maybe\""},
        {"search" + start + "a --color=sometimes",
         "--color takes auto, always or never, not \"sometimes\""},
        {"search" + start + "a --color", "--color needs a value"},
        {"search" + start + "a -m 0", "-m needs a positive whole number"},
        {"search" + start + "a -C", "-C needs a value"},
        {"search" + start + "a -Cx", "-C needs a whole number of 0 or more, not \"x\""},
        {"search" + start + "a --json --json-lines", "cannot be used together"},
        {"search" + start + "a --json -o", "--json and --only-matching cannot be used together"},
        {"search" + start + "a --json-lines -c", "--json-lines and --count cannot be used"},
        {"crawl" + start + "--depht=2",
         "sitewend-cli crawl: unknown option --depht; did you mean '--depth'?\n"
         "Try 'sitewend-cli crawl --help'.\n"},
        {"crawl" + start + "--robots=1", "--robots takes no value"},
        {"crawl" + start + "--reprt site", "did you mean '--report'?"},
        {"crawl" + start + "--depth=", "--depth needs a positive whole number, not \"\""},
        {"serch" + start + "a", "unknown command \"serch\"; did you mean 'search'?"},
        {"crawk" + start, "unknown command \"crawk\"; did you mean 'crawl'?"},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Status, 2) << c.Args;
        EXPECT_THAT(run.Err, HasSubstr(c.Message)) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
    }
    // Nothing close: no guess.
    const TRun far = Run("search" + start + "a --zzzzzz");
    EXPECT_THAT(far.Err, Not(HasSubstr("did you mean")));
    const TRun farCommand = Run("xyzzy");
    EXPECT_THAT(farCommand.Err, Not(HasSubstr("did you mean")));
}

TEST_F(GrepOptions, VersionIsShownByVAndVersionEverywhere) {
    for (const std::string args : {"-V", "--version", "search -V", "search --version",
                                   "search http://127.0.0.1:1/ a -iV", "crawl -V"}) {
        const TRun run = Run(args);
        EXPECT_EQ(run.Status, 0) << args;
        EXPECT_EQ(run.Out, "sitewend-cli " SITEWEND_VERSION "\n") << args;
    }
    EXPECT_EQ(Server.Requests().size(), 0u);
}

TEST(SearchHelp, DocumentsEveryOutputOption) {
    const TTempFolder folder("sitewend-grep-help");
    const TRun run = RunCli("search --help", folder / "stderr.txt");
    EXPECT_EQ(run.Status, 0);
    for (const char* option :
         {"-l, --files-with-matches", "-c, --count", "-o, --only-matching", "--show", "--heading",
          "-q, --quiet", "-m, --max-count N", "-B, --before N", "-A, --after N", "-C, --context N",
          "--color auto|always|never", "--json ", "--json-lines", "-V, --version", "--depth=2"}) {
        EXPECT_THAT(run.Out, HasSubstr(option));
    }
}

}  // namespace
