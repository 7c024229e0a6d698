#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Runs sitewend-cli with args (standard error goes to a file, so it is not a terminal).
TRun RunCli(const std::string& args) {
    const TTempFolder folder("sitewend-cli-err");
    return ::RunCli(args, folder / "stderr.txt");
}

}  // namespace

TEST(CrawlCommand, PrintsEveryFoundLinkAndEndsWithStatusZero) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<a href=\"a.html\">a</a> <img src=\"i.png\">");
    server.Page("/a.html", 200, "text/html", "<a href=\"mailto:x@y.example\">mail</a>");
    const TRun run = RunCli("crawl " + Quote(server.Url("/")) + " --tick-ms 1 --proxy-type direct");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(Lines(run.Out), ElementsAre("\"htm\";\"" + server.Url("/a.html") + "\"",
                                            "\"png\";\"" + server.Url("/i.png") + "\"",
                                            "\"mail\";\"x@y.example\""));
    EXPECT_THAT(run.Err, HasSubstr("done 2"));
}

TEST(CrawlCommand, WritesTheResultsFileWithOut) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<a href=\"a.html\">a</a>");
    server.Page("/a.html", 200, "text/html", "a");
    const TTempFolder folder("sitewend-cli-out");
    const auto out = folder / "out.txt";
    const TRun run =
        RunCli("crawl " + Quote(server.Url("/")) +
               " --tick-ms 1 --proxy-type direct --depth 1 --out " + Quote(out.string()));
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(ReadFile(out), "\"htm\";\"" + server.Url("/a.html") + "\"\r\n");
    EXPECT_EQ(server.Hits("/a.html"), 0);  // depth 1: the start page only
}

TEST(CrawlCommand, ReportsWhatKeepsACrawlFromStartingWithStatusTwo) {
    struct TCase {
        std::string Args;
        std::string Message;
    };
    const TCase cases[] = {
        {"crawl not-an-address", "Invalid Url : not-an-address"},
        {"crawl", "no start address given"},
        {"crawl http://127.0.0.1:1/ --depth zero", "--depth needs a positive whole number"},
        {"crawl http://127.0.0.1:1/ --follow everything", "--follow takes all, site or path"},
        {"crawl http://127.0.0.1:1/ --proxy-type proxy", "needs --proxy HOST:PORT"},
        {"crawl http://127.0.0.1:1/ --bogus", "unknown option --bogus"},
        {"crawl http://127.0.0.1:1/ --out /nonexistent-folder/x.txt",
         "unable to create file: /nonexistent-folder/x.txt"},
        {"frobnicate", "unknown command"},
    };
    for (const TCase& c : cases) {
        const TRun run = RunCli(c.Args);
        EXPECT_EQ(run.Status, 2) << c.Args;
        EXPECT_THAT(run.Err, HasSubstr(c.Message)) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
    }
}

TEST(CrawlCommand, HelpDocumentsEveryOption) {
    const TRun run = RunCli("crawl --help");
    EXPECT_EQ(run.Status, 0);
    for (const char* option : {"--depth", "--follow", "--report", "--threads", "--retries",
                               "--timeout", "--proxy-type", "--proxy ", "--proxy-user", "--user ",
                               "--user-agent", "--robots", "--tick-ms", "--eager", "--out"}) {
        EXPECT_THAT(run.Out, HasSubstr(option));
    }
}
