/*
 * Integration tests that serve four HTML pages from nginx and run the command-line search over
 * them. They check that, with tags stripped, the searched text reads as a visitor sees it. SetUp
 * writes the pages before starting the server, and each test calls Search, which crawls from the
 * index page and sends stderr to a file in the temp folder. The first test checks which pages each
 * query finds and the exit status. The second checks the context shown around a match in plain,
 * HTML and JSON output.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/support/FileText.h"
#include "tests/support/Nginx.h"
#include "tests/support/TempFolder.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

namespace {

// A small documentation site served by nginx, its markup as documentation generators write it:
// names split over inline elements, punctuation between code elements, and a style and a script
// that hold words no reader sees. The command line searches it with tags stripped.
class ReaderTextSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pages go under www, so stderr.txt, home and results.html sit in Root outside the folder
        // nginx serves.
        std::filesystem::create_directories(Root / "www");
        WriteFile(Root / "www" / "index.html",
                  "<html><head><title>Docs</title></head><body><ul>"
                  "<li><a href=\"asyncio-task.html\">Tasks</a></li>"
                  "<li><a href=\"maintenance.html\">Maintenance</a></li>"
                  "<li><a href=\"styled.html\">Styled</a></li></ul></body></html>\n");
        // The signature splits "asyncio.gather(*aws)" over nested spans, and a bold element splits
        // "concurrently". These queries match only if inline tags are removed without inserting
        // spaces.
        WriteFile(Root / "www" / "asyncio-task.html",
                  "<html><head><title>Coroutines and Tasks</title></head><body>\n"
                  "<dl class=\"py function\"><dt class=\"sig\" id=\"asyncio.gather\">\n"
                  "<em class=\"property\"><span class=\"pre\">awaitable</span></em> "
                  "<span class=\"sig-prename descclassname\"><span class=\"pre\">asyncio.</span>"
                  "</span><span class=\"sig-name descname\"><span class=\"pre\">gather</span>"
                  "</span><span class=\"sig-paren\">(</span><em class=\"sig-param\">"
                  "<span class=\"o\"><span class=\"pre\">*</span></span><span class=\"n\">"
                  "<span class=\"pre\">aws</span></span></em><span class=\"sig-paren\">)</span>"
                  "</dt>\n<dd><p>Run awaitable objects <b>con</b>currently.</p></dd></dl>\n"
                  "</body></html>\n");
        // A comma follows the first code element directly, and the second test expects "VACUUM,
        // ANALYZE" with no space before that comma.
        WriteFile(Root / "www" / "maintenance.html",
                  "<html><head><title>Routine Maintenance</title></head><body>\n"
                  "<p>Run <code class=\"command\">VACUUM</code>, <code class=\"command\">ANALYZE"
                  "</code> and <a href=\"wal.html\"><acronym>WAL</acronym></a> checks nightly.</p>"
                  "\n</body></html>\n");
        // Each of "zebracss", "scriptonly" and "commentonly" appears only inside a style, a script
        // or a comment, so a stripped search must find none of them. "T visible" checks that the
        // space before a bold tag is kept.
        WriteFile(Root / "www" / "styled.html",
                  "<html><head><title>Styled</title>"
                  "<style>.zebracss{color:red}</style></head><body>\n"
                  "<p>T <b>visible</b></p>\n<script>scriptonly()</script>\n"
                  "<!-- commentonly -->\n</body></html>\n");
        // The server starts only after every page is on disk.
        Server = std::make_unique<TNginx>(Root / "www");
    }

    // Runs a search of the site, its own program folder and no cache.
    TRun Search(const std::string& query, const std::string& options = {}) const {
        // Input comes from /dev/null so the program cannot wait on a terminal, and timeout bounds
        // a run that hangs. The extra options follow the fixed flags.
        return RunCli("search " + Quote(Server->Url("/index.html")) + " " + Quote(query) +
                          " --strip --cache no --follow site --tick-ms 1 --proxy-type direct " +
                          options + " </dev/null",
                      Root / "stderr.txt",
                      "SITEWEND_HOME=" + Quote((Root / "home").string()) + " timeout 60 ");
    }

    TTempFolder Root{"sitewend-reader"};  // outlives the server that serves it
    std::unique_ptr<TNginx> Server;
};

TEST_F(ReaderTextSearchTest, FindsWordsSplitByInlineTagsAndNothingOnlyScriptsOrStylesHold) {
    const struct {
        std::string Query;
        std::vector<std::string> Pages;  // the pages found, by file name
    } cases[] = {
        {"asyncio.gather(*aws)", {"asyncio-task.html"}},
        {"concurrently", {"asyncio-task.html"}},
        {"VACUUM, ANALYZE and WAL checks", {"maintenance.html"}},
        {"T visible", {"styled.html"}},
        {"zebracss", {}},
        {"scriptonly", {}},
        {"commentonly", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Query);
        const TRun run = Search(c.Query);
        std::vector<std::string> expected;
        for (const std::string& page : c.Pages) {
            expected.push_back(Server->Url("/" + page));
        }
        // A search that lists nothing exits with 1 and one that lists a page exits with 0; for
        // example, "zebracss" expects 1. Stderr is printed when this fails.
        EXPECT_EQ(run.Status, expected.empty() ? 1 : 0) << ReadFile(Root / "stderr.txt");
        // Output lines are compared in order, but every case names at most one page.
        EXPECT_EQ(Lines(run.Out), expected);
    }
    // Without stripping the whole text is searched, the style's included.
    const TRun raw = RunCli("search " + Quote(Server->Url("/index.html")) +
                                " zebracss --no-strip --cache no --follow site --tick-ms 1 "
                                "--proxy-type direct </dev/null",
                            Root / "stderr.txt",
                            "SITEWEND_HOME=" + Quote((Root / "home").string()) + " timeout 60 ");
    // With --no-strip the style's text counts, so only styled.html holds "zebracss".
    EXPECT_EQ(raw.Status, 0);
    EXPECT_THAT(Lines(raw.Out), ElementsAre(Server->Url("/styled.html")));
}

TEST_F(ReaderTextSearchTest, ContextReadsAsThePageWithPunctuationOnItsWord) {
    const auto html = Root / "results.html";
    const TRun run =
        Search("ANALYZE", "--show --before 1 --after 2 --html " + Quote(html.string()));
    ASSERT_EQ(run.Status, 0) << ReadFile(Root / "stderr.txt");
    EXPECT_THAT(run.Out, HasSubstr("VACUUM, ANALYZE and WAL"));
    // No " ," shows that closing the code element added no space before the comma.
    EXPECT_THAT(run.Out, Not(HasSubstr(" ,")));
    const std::string page = ReadFile(html);
    // The HTML report joins words with &nbsp; and wraps the matched word in bold coloured font.
    EXPECT_THAT(page, HasSubstr("VACUUM,&nbsp;<b><font color='#660066'>ANALYZE</font></b>"
                                "&nbsp;and&nbsp;WAL"));

    const TRun json = Search("gather", "--json --before 1 --after 1");
    ASSERT_EQ(json.Status, 0) << ReadFile(Root / "stderr.txt");
    // The JSON context on each side of "gather" is the signature text that touches it, with
    // nothing added at the span boundaries.
    EXPECT_THAT(json.Out, HasSubstr("\"before\": \"awaitable asyncio.\""));
    EXPECT_THAT(json.Out, HasSubstr("\"after\": \"(*aws)\""));
}

}  // namespace
