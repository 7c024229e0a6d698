#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/cli/CliRun.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// A program folder of its own (settings, histories, cache) for each test, removed at its end.
class SearchCommand : public ::testing::Test {
  protected:
    // Runs sitewend-cli with args in Home, standard input empty and standard error in a file
    // (neither is a terminal), stopped after 60 seconds.
    TRun Run(const std::string& args) const {
        return RunCli(args + " </dev/null", Home / "stderr.txt",
                      "SITEWEND_HOME=" + Quote(Home.Path().string()) + " timeout 60 ");
    }

    // A search of server's start page, fast and direct.
    TRun Search(const TTestServer& server, const std::string& query,
                const std::string& options = "--cache no") const {
        return Run("search " + Quote(server.Url("/")) + " " + Quote(query) +
                   " --tick-ms 1 --proxy-type direct " + options);
    }

    TTempFolder Home{"sitewend-search"};
};

// The start page links three pages; "needle" is in the text of a.html and c.html only, and in
// a link of b.html.
void ServeNeedleSite(TTestServer& server) {
    server.Page("/", 200, "text/html",
                "<p>Start</p><a href=\"a.html\">a</a> <a href=\"b.html\">b</a> "
                "<a href=\"c.html\">c</a>");
    server.Page("/a.html", 200, "text/html", "<p>one needle here</p>");
    server.Page("/b.html", 200, "text/html", "<p>nothing</p><a href=\"needle.html\">x</a>");
    server.Page("/c.html", 200, "text/html", "<p>a needle, and another needle</p>");
    server.Page("/needle.html", 200, "text/html", "<p>no match in the text</p>");
}

// A small JSON reader, enough for the search's output: objects, arrays and strings.
class TJsonReader {
  public:
    struct TValue {
        std::string Text;
        std::vector<TValue> Items;
        std::map<std::string, TValue> Members;
    };

    explicit TJsonReader(std::string_view text) : Text(text) {}

    TValue ReadDocument() {
        TValue value = ReadValue();
        SkipBlanks();
        if (At != Text.size()) {
            throw std::runtime_error("text after the JSON value");
        }
        return value;
    }

  private:
    void SkipBlanks() {
        while (At < Text.size() && (Text[At] == ' ' || Text[At] == '\t')) {
            ++At;
        }
    }
    void Expect(char c) {
        SkipBlanks();
        if (At >= Text.size() || Text[At] != c) {
            throw std::runtime_error(std::string("expected ") + c);
        }
        ++At;
    }
    bool Next(char c) {
        SkipBlanks();
        return At < Text.size() && Text[At] == c;
    }
    TValue ReadValue() {
        TValue value;
        if (Next('{')) {
            Expect('{');
            while (!Next('}')) {
                std::string name = ReadString();
                Expect(':');
                value.Members[name] = ReadValue();
                if (!Next('}')) {
                    Expect(',');
                }
            }
            Expect('}');
        } else if (Next('[')) {
            Expect('[');
            while (!Next(']')) {
                value.Items.push_back(ReadValue());
                if (!Next(']')) {
                    Expect(',');
                }
            }
            Expect(']');
        } else {
            value.Text = ReadString();
        }
        return value;
    }
    std::string ReadString() {
        Expect('"');
        std::string out;
        while (At < Text.size() && Text[At] != '"') {
            const auto c = static_cast<unsigned char>(Text[At++]);
            if (c < 0x20) {
                throw std::runtime_error("raw control byte in a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char e = Text.at(At++);
            const std::map<char, char> simple = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},
                                                 {'n', '\n'}, {'r', '\r'},  {'t', '\t'},
                                                 {'b', '\b'}, {'f', '\f'}};
            if (simple.count(e) != 0) {
                out += simple.at(e);
            } else if (e == 'u') {
                const unsigned code = std::stoul(std::string(Text.substr(At, 4)), nullptr, 16);
                At += 4;
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    throw std::runtime_error("escape beyond U+07FF not expected here");
                }
            } else {
                throw std::runtime_error("bad escape");
            }
        }
        Expect('"');
        return out;
    }

    std::string_view Text;
    std::size_t At = 0;
};

}  // namespace

TEST_F(SearchCommand, PrintsTheFoundPagesAsFoundAndExitsZero) {
    TTestServer server;
    ServeNeedleSite(server);
    const TRun run = Search(server, "needle");
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::vector<std::string> lines = Lines(run.Out);
    std::sort(lines.begin(), lines.end());
    EXPECT_THAT(lines, ElementsAre(server.Url("/a.html"), server.Url("/c.html")));
    EXPECT_EQ(server.Hits("/needle.html"), 1);  // fetched, but its text holds no needle
}

TEST_F(SearchCommand, StartAddressThatIsNoWebAddressExitsTwoWithTheReasonAndFetchesNothing) {
    TTestServer server;
    ServeNeedleSite(server);
    const std::string port = std::to_string(server.Port());
    const std::string refused[] = {"htp:/x",       "ftp://127.0.0.1:" + port + "/", "file:///etc",
                                   "javascript:x", "http:/127.0.0.1:" + port,       "http:x"};
    for (const std::string& start : refused) {
        SCOPED_TRACE(start);
        const TRun run = Run("search " + Quote(start) + " needle --cache no --proxy-type direct");
        EXPECT_EQ(run.Status, 2);
        const std::vector<std::string> lines = Lines(run.Err);
        EXPECT_THAT(lines,
                    ElementsAre("sitewend-cli: Not a web address (http:// or https://): " + start));
        EXPECT_EQ(run.Out, "");
    }
    // Web addresses that cannot be read: no host, a port beyond 65535, an unclosed bracket.
    const std::string unreadable[] = {"http://", "http://[::1", "http://127.0.0.1:99999/"};
    for (const std::string& start : unreadable) {
        SCOPED_TRACE(start);
        const TRun run = Run("search " + Quote(start) + " needle --cache no --proxy-type direct");
        EXPECT_EQ(run.Status, 2);
        EXPECT_THAT(Lines(run.Err),
                    ElementsAre("sitewend-cli: This address cannot be read (no host, a bad port "
                                "or a bad character): " +
                                start));
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(server.Requests().size(), 0u);
    // Nothing of a refused start is kept: no cache folder, no history line.
    EXPECT_FALSE(std::filesystem::exists(Home / "Cache"));
    // Without a scheme, host and port are an address all the same.
    const TRun run = Run("search " + Quote("127.0.0.1:" + port) +
                         " needle --cache no --proxy-type direct --tick-ms 1");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(Lines(run.Out),
                ::testing::UnorderedElementsAre(server.Url("/a.html"), server.Url("/c.html")));
}

TEST_F(SearchCommand, ExitsOneWhenNoPageHoldsTheQuery) {
    TTestServer server;
    ServeNeedleSite(server);
    const TRun run = Search(server, "haystack");
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(server.Hits("/c.html"), 1);
}

TEST_F(SearchCommand, ExitsTwoOnWrongOptionsWithoutSearching) {
    struct TCase {
        std::string Args;
        std::string Message;
    };
    const TCase cases[] = {
        {"search", "no start address given"},
        {"search ' ' needle", "no start address given"},
        {"search http://127.0.0.1:1/", "no query given"},
        {"search http://127.0.0.1:1/ a b", "unexpected argument \"b\""},
        {"search http://127.0.0.1:1/ a --depth 0", "--depth needs a positive whole number"},
        {"search http://127.0.0.1:1/ a --cache maybe", "--cache takes yes, no or ask"},
        {"search http://127.0.0.1:1/ a --before -1", "--before needs a whole number of 0 or more"},
        {"search http://127.0.0.1:1/ a --show --json", "cannot be used together"},
        {"search http://127.0.0.1:1/ a --proxy-type proxy", "needs --proxy HOST:PORT"},
        {"search http://127.0.0.1:1/ a --bogus", "unknown option --bogus"},
        {"search http://127.0.0.1:1/ a --rate 0.5.1", "--rate needs a number of requests"},
        {"search http://127.0.0.1:1/ 'a(' --regex", "missing closing parenthesis"},
        // The position where compiling failed comes with PCRE2's message.
        {"search http://127.0.0.1:1/ 'flood([' --regex",
         "7), missing terminating ] for character class!"},
        {"search http://127.0.0.1:1/ 'a)b' --regex", "1), unmatched closing parenthesis!"},
        {"search http://127.0.0.1:1/ a --html /nonexistent-folder/x.html", "cannot write"},
        // With -e every query comes with -e; a positional one is refused whatever its place.
        {"search http://127.0.0.1:1/ a -e b", "unexpected argument \"a\""},
        {"search http://127.0.0.1:1/ -e b a", "unexpected argument \"a\""},
        {"search http://127.0.0.1:1/ -e", "-e needs a value"},
        {"search http://127.0.0.1:1/ -iZ a", "unknown option -Z"},
        {"search http://127.0.0.1:1/ a --default-encoding klingon-8",
         "--default-encoding: unknown encoding \"klingon-8\""},
        // Every query is compiled before the search; the refused one is named.
        {"search http://127.0.0.1:1/ --regex -e flood -e 'a(' -e ok",
         "query 2: Error in the regular expression (position: 2), missing closing parenthesis"},
        {"search http://127.0.0.1:1/ --regex -e 'x[' -e ok", "query 1: "},
    };
    for (const TCase& c : cases) {
        const TRun run = Run(c.Args);
        EXPECT_EQ(run.Status, 2) << c.Args;
        EXPECT_THAT(run.Err, HasSubstr(c.Message)) << c.Args;
        EXPECT_EQ(run.Out, "") << c.Args;
    }
    // None of them got as far as creating the cache.
    EXPECT_FALSE(std::filesystem::exists(Home / "Cache"));
}

TEST_F(SearchCommand, JsonGivesOneObjectPerPageWithItsHitsInContext) {
    TTestServer server;
    ServeNeedleSite(server);
    const TRun run = Search(server, "needle", "--cache no --json-lines --before 1 --after 1");
    EXPECT_EQ(run.Status, 0) << run.Err;
    std::map<std::string, std::vector<TJsonReader::TValue>> hitsByAddress;
    for (const std::string& line : Lines(run.Out)) {
        const TJsonReader::TValue object = TJsonReader(line).ReadDocument();
        ASSERT_EQ(object.Members.count("address"), 1u) << line;
        ASSERT_EQ(object.Members.count("hits"), 1u) << line;
        hitsByAddress[object.Members.at("address").Text] = object.Members.at("hits").Items;
    }
    ASSERT_EQ(hitsByAddress.size(), 2u) << run.Out;
    const auto& a = hitsByAddress[server.Url("/a.html")];
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Members.at("text").Text, "needle");
    EXPECT_EQ(a[0].Members.at("before").Text, "one ");
    EXPECT_EQ(a[0].Members.at("after").Text, " here");
    const auto& c = hitsByAddress[server.Url("/c.html")];
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].Members.at("before").Text, "another ");
}

TEST_F(SearchCommand, JsonEscapesQuotesAndControlsAndGivesThePagesDecodedText) {
    // The hit sits between a quoted, backslashed word with a tab and a word with a lone Latin-1
    // byte, next to valid UTF-8; the page's charset decides what these bytes are.
    const std::string body = "say \"a\\b\"\tNEEDLE caf\xE9 na\xC3\xAFve";
    struct TCase {
        std::string ContentType;
        std::string After;  // the hit's "after" as read back
    };
    const TCase cases[] = {
        // A byte that is not UTF-8 becomes U+FFFD; the output stays valid UTF-8.
        {"text/html; charset=utf-8", " caf\xEF\xBF\xBD na\xC3\xAFve"},
        {"text/html; charset=windows-1252", " caf\xC3\xA9 na\xC3\x83\xC2\xAFve"},
    };
    for (const TCase& c : cases) {
        TTestServer server;
        server.Page("/", 200, c.ContentType, body);
        const TRun run = Search(server, "NEEDLE", "--cache no --no-strip --json-lines");
        ASSERT_EQ(run.Status, 0) << c.ContentType << "\n" << run.Err;
        EXPECT_THAT(run.Out, HasSubstr("\"before\": \"say \\\"a\\\\b\\\"\\t\"")) << c.ContentType;
        const std::vector<std::string> lines = Lines(run.Out);
        ASSERT_EQ(lines.size(), 1u) << c.ContentType;
        const auto object = TJsonReader(lines[0]).ReadDocument();
        const auto& hit = object.Members.at("hits").Items.at(0);
        EXPECT_EQ(hit.Members.at("before").Text, "say \"a\\b\"\t") << c.ContentType;
        EXPECT_EQ(hit.Members.at("after").Text, c.After) << c.ContentType;
        EXPECT_EQ(hit.Members.at("query").Text, "NEEDLE") << c.ContentType;
    }
}

TEST_F(SearchCommand, CacheYesRepeatsTheSearchWithoutTheNetwork) {
    TTestServer server;
    ServeNeedleSite(server);
    const TRun first = Search(server, "needle");
    ASSERT_EQ(first.Status, 0) << first.Err;
    const std::size_t requests = server.Requests().size();

    const TRun second = Search(server, "needle", "--cache yes");
    EXPECT_EQ(second.Status, 0) << second.Err;
    std::vector<std::string> before = Lines(first.Out);
    std::vector<std::string> after = Lines(second.Out);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    EXPECT_EQ(server.Requests().size(), requests);

    // A different query over the same cache, still without the network.
    const TRun third = Search(server, "another", "--cache yes");
    EXPECT_EQ(third.Status, 0) << third.Err;
    EXPECT_THAT(Lines(third.Out), ElementsAre(server.Url("/c.html")));
    EXPECT_EQ(server.Requests().size(), requests);

    // Without --cache the search asks, and with no terminal to ask on it crawls again.
    const TRun fourth = Search(server, "needle", "");
    EXPECT_EQ(fourth.Status, 0) << fourth.Err;
    EXPECT_GT(server.Requests().size(), requests);
}

// An empty path segment is part of the address: "//folder/a.html" and "/folder/a.html" are two
// pages, listed, cached and searched again each under its own address.
TEST_F(SearchCommand, PagesWhosePathHoldsAnEmptySegmentKeepIt) {
    TTestServer server;
    server.Page("/", 200, "text/html",
                "<a href=\"//" + std::string("127.0.0.1:") + std::to_string(server.Port()) +
                    "//folder/a.html\">a</a> <a href=\"/folder/a.html\">b</a>");
    server.Page("//folder/a.html", 200, "text/html", "<p>needle with two slashes</p>");
    server.Page("/folder/a.html", 200, "text/html", "<p>needle with one slash</p>");
    const std::vector<std::string> expected = {server.Url("//folder/a.html"),
                                               server.Url("/folder/a.html")};
    const TRun crawl = Search(server, "needle");
    ASSERT_EQ(crawl.Status, 0) << crawl.Err;
    std::vector<std::string> listed = Lines(crawl.Out);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(server.Hits("//folder/a.html"), 1);
    EXPECT_EQ(server.Hits("/folder/a.html"), 1);

    const TRun cached = Search(server, "two slashes", "--cache yes");
    EXPECT_EQ(cached.Status, 0) << cached.Err;
    EXPECT_THAT(Lines(cached.Out), ElementsAre(server.Url("//folder/a.html")));
}

TEST_F(SearchCommand, ShowPrintsEveryHitInContextAndHtmlWritesTheResultsPages) {
    TTestServer server;
    server.Page("/", 200, "text/html",
                "<p>The quick brown fox jumps over the lazy dog; the fox sleeps.</p>");
    const auto html = Home / "results.html";
    const TRun run = Search(
        server, "fox", "--cache no --show --before 1 --after 1 --html " + Quote(html.string()));
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(Lines(run.Out), ElementsAre(server.Url("/") + ":... brown fox jumps ...",
                                            server.Url("/") + ":... the fox sleeps."));
    EXPECT_THAT(run.Out, Not(HasSubstr("\033[")));  // standard output is not a terminal
    const std::string page = ReadFile(html);
    EXPECT_THAT(page, HasSubstr("<b><font color='#660066'>fox</font></b>"));
    EXPECT_THAT(page, HasSubstr(server.Url("/")));
    EXPECT_TRUE(page.ends_with("</body></html>")) << page;
}

// On a terminal --show sets each hit in bold red, unless NO_COLOR is set to a non-empty value;
// an empty NO_COLOR counts as unset.
TEST_F(SearchCommand, ShowOnATerminalSetsTheHitInBoldUnlessNoColorIsSet) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<p>The quick brown fox jumps over the lazy dog.</p>");
    struct TCase {
        std::vector<std::string> Environment;  // env's arguments before the program
        bool Bold;
    };
    const TCase cases[] = {
        {{"-u", "NO_COLOR"}, true},
        {{"NO_COLOR="}, true},
        {{"NO_COLOR=1"}, false},
        {{"NO_COLOR=no"}, false},
    };
    for (const TCase& c : cases) {
        std::vector<std::string> command = {"/usr/bin/env"};
        command.insert(command.end(), c.Environment.begin(), c.Environment.end());
        command.insert(command.end(),
                       {"SITEWEND_HOME=" + Home.Path().string(), SITEWEND_CLI, "search",
                        server.Url("/"), "fox", "--tick-ms", "1", "--proxy-type", "direct",
                        "--cache", "no", "--show", "--before", "1", "--after", "1"});
        const std::string shown = RunOnTerminal(command, STDOUT_FILENO, Home / "stderr.txt");
        const std::string what = c.Environment.back();
        ASSERT_THAT(shown, HasSubstr(server.Url("/"))) << what << "\n"
                                                       << ReadFile(Home / "stderr.txt");
        if (c.Bold) {
            EXPECT_THAT(shown, HasSubstr("brown \033[1;31mfox\033[0m jumps")) << what;
        } else {
            EXPECT_THAT(shown, HasSubstr("brown fox jumps")) << what;
            EXPECT_EQ(shown.find('\033'), std::string::npos) << what << ": " << shown;
        }
    }
}

TEST_F(SearchCommand, UsesTheSettingsFileAndNeverWritesIt) {
    TTestServer server;
    server.Page("/", 200, "text/html", "<a href=\"secret.html\">x</a>");
    server.Page("/secret.html", 200, "text/html", "nothing");
    const auto settingsFile = Home / "sitewend.ini";
    const std::string settings = "[Search]\r\nSTRIP_TAGS=0\r\n";
    WriteFile(settingsFile, settings);

    // With stripping off (the settings), the link's attribute is searched.
    const TRun raw = Search(server, "secret", "--cache no --depth 1");
    EXPECT_EQ(raw.Status, 0) << raw.Err;
    EXPECT_THAT(Lines(raw.Out), ElementsAre(server.Url("/")));
    // --strip overrides the setting for one run.
    const TRun stripped = Search(server, "secret", "--cache no --depth 1 --strip");
    EXPECT_EQ(stripped.Status, 1) << stripped.Err;
    EXPECT_EQ(server.Hits("/secret.html"), 0);  // --depth 1: the start page only

    EXPECT_EQ(ReadFile(settingsFile), settings);
}

TEST_F(SearchCommand, RobotsAndAgentComeFromTheSettingsAndOptionsChangeThemForOneRun) {
    const auto settingsFile = Home / "sitewend.ini";
    const std::string settings = "[Download]\nOBEY_ROBOTS=1\nUSER_AGENT=Probe/1.0\n";
    WriteFile(settingsFile, settings);
    const auto serve = [](TTestServer& server) {
        ServeNeedleSite(server);
        server.Page("/robots.txt", 200, "text/plain", "User-agent: *\nDisallow: /c.html\n");
    };
    const auto agentsOf = [](const TTestServer& server) {
        std::set<std::string> agents;
        for (const TSeenRequest& request : server.Requests()) {
            agents.insert(request.Header("User-Agent"));
        }
        return agents;
    };

    // The settings: robots.txt obeyed, so c.html is never fetched; the stored agent is sent.
    TTestServer stored;
    serve(stored);
    const TRun byTheSettings = Search(stored, "needle");
    EXPECT_EQ(byTheSettings.Status, 0) << byTheSettings.Err;
    EXPECT_THAT(Lines(byTheSettings.Out), ElementsAre(stored.Url("/a.html")));
    EXPECT_EQ(stored.Hits("/c.html"), 0);
    EXPECT_EQ(agentsOf(stored), std::set<std::string>{"Probe/1.0"});

    // --user-agent and --rate for this run only; the file stays as it was.
    TTestServer optioned;
    serve(optioned);
    const TRun byTheOptions =
        Search(optioned, "needle", "--cache no --user-agent Other/2.0 --rate 100");
    EXPECT_EQ(byTheOptions.Status, 0) << byTheOptions.Err;
    EXPECT_EQ(optioned.Hits("/c.html"), 0);
    EXPECT_EQ(agentsOf(optioned), std::set<std::string>{"Other/2.0"});
    EXPECT_EQ(ReadFile(settingsFile), settings);
}

// Nothing typed or stored can add a line to a request head: a value with a control character is
// refused before any request, whether it comes from an option or from the settings file.
TEST_F(SearchCommand, HeaderValuesWithControlCharactersAreRefusedBeforeAnyRequest) {
    TTestServer server;
    ServeNeedleSite(server);
    struct TCase {
        std::string Command;
        std::string Option;
        std::string Value;
    };
    const TCase cases[] = {
        {"search", "--user-agent", "evil\r\nX-Injected: yes"},
        {"search", "--user", "bob\nX-Injected: yes"},
        {"search", "--proxy-user", "proxy\tuser"},
        {"crawl", "--user-agent", "evil\rX-Injected: yes"},
        {"crawl", "--user", std::string("nul\x01")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Command + " " + c.Option);
        const std::string query = c.Command == "search" ? " needle" : "";
        const TRun run = Run(c.Command + " " + Quote(server.Url("/")) + query +
                             " --proxy-type direct --tick-ms 1 " + c.Option + " " + Quote(c.Value));
        EXPECT_EQ(run.Status, 2);
        EXPECT_THAT(run.Err, HasSubstr(c.Option + " cannot hold a line break"));
        EXPECT_EQ(run.Out, "");
    }
    EXPECT_EQ(server.Requests().size(), 0u);

    // A stored agent with a carriage return in it: refused with the key named, unless an option
    // stands in its place for the run.
    const auto settingsFile = Home / "sitewend.ini";
    WriteFile(settingsFile, "[Download]\nUSER_AGENT=evil\rX-Injected: yes\n");
    const TRun stored = Search(server, "needle");
    EXPECT_EQ(stored.Status, 2);
    EXPECT_THAT(stored.Err, HasSubstr("USER_AGENT in "));
    EXPECT_THAT(stored.Err, HasSubstr("cannot be sent in a request head"));
    EXPECT_EQ(server.Requests().size(), 0u);
    const TRun replaced = Search(server, "needle", "--cache no --user-agent Good/1.0");
    EXPECT_EQ(replaced.Status, 0) << replaced.Err;
    ASSERT_FALSE(server.Requests().empty());
    for (const TSeenRequest& request : server.Requests()) {
        EXPECT_EQ(request.Header("User-Agent"), "Good/1.0");
        EXPECT_EQ(request.Header("X-Injected"), "");
    }
}

TEST_F(SearchCommand, DemoServesTheBundledSiteAndShowsItsHits) {
    const TRun run = Run("demo");
    EXPECT_EQ(run.Status, 0) << run.Err;
    EXPECT_THAT(run.Out, HasSubstr("/rivers/floods.html\n"));
    EXPECT_THAT(run.Out, HasSubstr("  1. "));
    EXPECT_THAT(run.Out, HasSubstr("flood"));
    EXPECT_THAT(run.Err, HasSubstr("http://127.0.0.1:"));
    // The demo keeps its cache in a program folder of its own.
    EXPECT_FALSE(std::filesystem::exists(Home / "Cache"));

    const TRun none = Run("demo zebra");
    EXPECT_EQ(none.Status, 1) << none.Err;
}

TEST_F(SearchCommand, AThirtyKilobyteWordWithManyHitsGivesOutputLinearInItsHits) {
    TTestServer server;
    server.Page("/", 200, "text/html", std::string(30000, 'a'));
    const std::string a64(64, 'a');
    const std::string query(10, 'a');
    // Per hit: its frame (number or JSON keys, under 60 bytes), the hit and at most 64 bytes and a
    // cut mark on each side.
    constexpr std::size_t BytesPerHit = 250;

    const TRun shown = Search(server, query, "--cache no --show --before 3 --after 3");
    ASSERT_EQ(shown.Status, 0) << shown.Err;
    const std::vector<std::string> lines = Lines(shown.Out);
    const std::string address = server.Url("/") + ":";
    ASSERT_EQ(lines.size(), 3000u);
    EXPECT_EQ(lines[0], address + query + a64 + "...");
    EXPECT_EQ(lines[1499], address + "..." + a64 + query + a64 + "...");
    EXPECT_EQ(lines.back(), address + "..." + a64 + query);
    EXPECT_LE(shown.Out.size(), 3000 * BytesPerHit);

    const TRun json = Search(server, query, "--cache no --json-lines --before 3 --after 3");
    ASSERT_EQ(json.Status, 0) << json.Err;
    EXPECT_LE(json.Out.size(), 3000 * BytesPerHit);
    const std::vector<std::string> jsonLines = Lines(json.Out);
    ASSERT_EQ(jsonLines.size(), 1u);
    const auto hits = TJsonReader(jsonLines[0]).ReadDocument().Members.at("hits").Items;
    ASSERT_EQ(hits.size(), 3000u);
    EXPECT_EQ(hits[1499].Members.at("text").Text, query);
    EXPECT_EQ(hits[1499].Members.at("before").Text, "..." + a64);
    EXPECT_EQ(hits[1499].Members.at("after").Text, a64 + "...");
}

TEST_F(SearchCommand, WithoutStrippingTheWholeBodyIsSearchedZeroBytesIncluded) {
    TTestServer server;
    server.Page("/", 200, "text/html", std::string("abc\0needle", 10));
    const TRun raw = Search(server, "needle", "--cache no --no-strip --json-lines");
    ASSERT_EQ(raw.Status, 0) << raw.Err;
    const std::vector<std::string> lines = Lines(raw.Out);
    ASSERT_EQ(lines.size(), 1u);
    const auto hits = TJsonReader(lines[0]).ReadDocument().Members.at("hits").Items;
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Members.at("before").Text, std::string("abc\0", 4));
    // Stripping drops the zero byte, and the page is still found.
    const TRun stripped = Search(server, "cneedle", "--cache no --strip");
    EXPECT_EQ(stripped.Status, 0) << stripped.Err;
    EXPECT_THAT(Lines(stripped.Out), ElementsAre(server.Url("/")));
}

// UTF-8 pages (declared so) in which "flood" stands in several forms: a.html "Flood", b.html only
// within "floods", c.html as a word of its own, e.html as a word in capital Cyrillic letters, and
// d.html and the start page hold none.
void ServeFloodSite(TTestServer& server) {
    const std::string html = "text/html; charset=utf-8";
    server.Page("/", 200, html,
                "<p>Rivers</p><a href=\"a.html\">1</a> <a href=\"b.html\">2</a> "
                "<a href=\"c.html\">3</a> <a href=\"d.html\">4</a> <a href=\"e.html\">5</a>");
    server.Page("/a.html", 200, html, "<p>The Flood came in spring.</p>");
    server.Page("/b.html", 200, html, "<p>Two floods this year.</p>");
    server.Page("/c.html", 200, html, "<p>Nothing after the flood.</p>");
    server.Page("/d.html", 200, html, "<p>Dry land, caf\xC3\xA9 and tea.</p>");
    server.Page("/e.html", 200, html,
                "<p>\xD0\x92\xD0\x95\xD0\x9B\xD0\x98\xD0\x9A\xD0\x90 "
                "\xD0\x9F\xD0\x9E\xD0\x92\xD0\x86\xD0\x9D\xD0\xAC</p>");  // ВЕЛИКА ПОВІНЬ
}

// "повінь", in small letters.
const std::string SmallPovin = "\xD0\xBF\xD0\xBE\xD0\xB2\xD1\x96\xD0\xBD\xD1\x8C";

class SearchOptions : public SearchCommand {
  protected:
    // One crawl of the flood site; every search after it reads the cache only. The window's
    // settings ask for any letter case and whole words; the command line keeps grep's defaults.
    void SetUp() override {
        WriteFile(Home / "sitewend.ini", "[Search]\nMATCH_CASE=0\nWHOLE_WORDS=1\n");
        ServeFloodSite(Server);
        const TRun crawl = Search(Server, "flood", "--cache no");
        ASSERT_EQ(crawl.Status, 0) << crawl.Err;
        Requests = Server.Requests().size();
    }

    // A search of the cached crawl with the query arguments args (shell text).
    TRun CacheSearch(const std::string& args) const {
        return Run("search " + Quote(Server.Url("/")) + " " + args +
                   " --tick-ms 1 --proxy-type direct --cache yes");
    }

    // The paths of the listed pages, sorted.
    std::vector<std::string> ListedPaths(const TRun& run) const {
        std::vector<std::string> paths;
        for (const std::string& line : Lines(run.Out)) {
            const std::string root = Server.Url("/");
            paths.push_back(line.starts_with(root) ? line.substr(root.size() - 1) : line);
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TTestServer Server;
    std::size_t Requests = 0;
};

TEST_F(SearchOptions, CaseWordsSeveralQueriesAndWithoutChooseThePagesListed) {
    struct TCase {
        std::string Args;
        std::vector<std::string> Paths;
    };
    const TCase cases[] = {
        // grep's defaults, whatever the settings say: case matters, a hit may sit inside a word.
        {"flood", {"/b.html", "/c.html"}},
        {"-e flood", {"/b.html", "/c.html"}},
        {"--no-ignore-case Flood", {"/a.html"}},
        {"-i flood", {"/a.html", "/b.html", "/c.html"}},
        {"--ignore-case -i --no-ignore-case flood", {"/b.html", "/c.html"}},
        {"-w flood", {"/c.html"}},
        {"-iw flood", {"/a.html", "/c.html"}},
        {"--word --ignore-case FLOOD", {"/a.html", "/c.html"}},
        // Unicode case folding beyond ASCII.
        {"-i " + SmallPovin, {"/e.html"}},
        {SmallPovin, {}},
        // Several queries: a page is listed when any matches.
        {"-e Flood -e floods", {"/a.html", "/b.html"}},
        {"--query Came --query " + SmallPovin + " -ie floods", {"/a.html", "/b.html", "/e.html"}},
        {"--regex -w -e 'fl..d' -e 'tea|coffee'", {"/c.html", "/d.html"}},
        // Without: the pages in which no query matches.
        {"-L flood", {"/", "/a.html", "/d.html", "/e.html"}},
        {"--without -i -e flood -e caf\xC3\x89", {"/", "/e.html"}},
        {"-Lw -e flood -e Flood", {"/", "/b.html", "/d.html", "/e.html"}},
        {"-L -e Rivers -e nowhere", {"/a.html", "/b.html", "/c.html", "/d.html", "/e.html"}},
        // A known label is taken; these pages name their charset, so it changes nothing here.
        {"--default-encoding KOI8-R -i flood", {"/a.html", "/b.html", "/c.html"}},
    };
    for (const TCase& c : cases) {
        const TRun run = CacheSearch(c.Args);
        EXPECT_EQ(run.Status, c.Paths.empty() ? 1 : 0) << c.Args << "\n" << run.Err;
        EXPECT_EQ(ListedPaths(run), c.Paths) << c.Args;
    }
    EXPECT_EQ(Server.Requests().size(), Requests);
}

TEST_F(SearchOptions, JsonHitsNameTheirQueryAndPagesWithoutHaveNoHits) {
    const TRun run = CacheSearch("--json-lines -e flood -e Flood -e spring");
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> hitsByAddress;
    for (const std::string& line : Lines(run.Out)) {
        const TJsonReader::TValue object = TJsonReader(line).ReadDocument();
        auto& hits = hitsByAddress[object.Members.at("address").Text];
        for (const TJsonReader::TValue& hit : object.Members.at("hits").Items) {
            ASSERT_EQ(hit.Members.count("query"), 1u) << line;
            hits.emplace_back(hit.Members.at("query").Text, hit.Members.at("text").Text);
        }
    }
    using THits = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(hitsByAddress[Server.Url("/a.html")],
              (THits{{"Flood", "Flood"}, {"spring", "spring"}}));
    EXPECT_EQ(hitsByAddress[Server.Url("/b.html")], (THits{{"flood", "flood"}}));
    EXPECT_EQ(hitsByAddress[Server.Url("/c.html")], (THits{{"flood", "flood"}}));
    EXPECT_EQ(hitsByAddress.size(), 3u) << run.Out;

    // -i: the hit is the page's text, its query as typed.
    const TRun folded = CacheSearch("--json-lines -i -e FLOOD -e x" + SmallPovin);
    ASSERT_EQ(folded.Status, 0) << folded.Err;
    for (const std::string& line : Lines(folded.Out)) {
        const auto object = TJsonReader(line).ReadDocument();
        for (const auto& hit : object.Members.at("hits").Items) {
            EXPECT_EQ(hit.Members.at("query").Text, "FLOOD") << line;
        }
    }
    EXPECT_THAT(folded.Out, HasSubstr("\"query\": \"FLOOD\", \"text\": \"Flood\""));

    const TRun without = CacheSearch("--json-lines -L -i flood");
    ASSERT_EQ(without.Status, 0) << without.Err;
    std::vector<std::string> lines = Lines(without.Out);
    std::sort(lines.begin(), lines.end());
    const auto emptyLine = [&](const std::string& path) {
        return "{\"address\": \"" + Server.Url(path) + "\", \"hits\": []}";
    };
    EXPECT_THAT(lines, ElementsAre(emptyLine("/"), emptyLine("/d.html"), emptyLine("/e.html")));
}

TEST_F(SearchOptions, ShowNamesEachHitsQueryAndGivesAPageWithoutHitsByItsAddress) {
    const TRun several = CacheSearch("--show --before 1 --after 1 -e came -e Flood");
    ASSERT_EQ(several.Status, 0) << several.Err;
    const std::string a = Server.Url("/a.html") + ":";
    EXPECT_THAT(Lines(several.Out),
                ElementsAre(AllOf(StartsWith(a + "[Flood] "), HasSubstr("The Flood came")),
                            AllOf(StartsWith(a + "[came] "), HasSubstr("Flood came in"))));

    // One query: the lines stay as they were, without a name.
    const TRun one = CacheSearch("--show --before 1 --after 1 -w flood");
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_THAT(Lines(one.Out),
                ElementsAre(AllOf(StartsWith(Server.Url("/c.html") + ":"), HasSubstr("the flood."),
                                  Not(HasSubstr("[flood]")))));

    const auto html = Home / "without.html";
    const TRun without = CacheSearch("--show -L -i -e Rivers -e flood -e " + SmallPovin +
                                     " --html " + Quote(html.string()));
    ASSERT_EQ(without.Status, 0) << without.Err;
    // A page listed by -L has no hits to show: its address alone, once.
    EXPECT_THAT(Lines(without.Out), ElementsAre(Server.Url("/d.html")));
    const std::string page = ReadFile(html);
    EXPECT_THAT(page, HasSubstr(Server.Url("/d.html")));
    EXPECT_THAT(page, Not(HasSubstr("<font color='#660066'>")));  // no hit is marked

    const TRun withoutOne = CacheSearch("--show -L Rivers");
    ASSERT_EQ(withoutOne.Status, 0) << withoutOne.Err;
    EXPECT_THAT(withoutOne.Out, HasSubstr(Server.Url("/d.html") + "\n"));
    EXPECT_EQ(Lines(withoutOne.Out).size(), 5u) << withoutOne.Out;
}

TEST_F(SearchCommand, DemoTakesQueriesGivenWithEInsteadOfItsOwn) {
    // The demo's own query, flood, is found in its pages, but not looked for here.
    const TRun two = Run("demo --json -e zebra -e kingfisher");
    EXPECT_EQ(two.Status, 0) << two.Err;
    EXPECT_THAT(two.Out, HasSubstr("\"query\": \"kingfisher\""));
    EXPECT_THAT(two.Out, Not(HasSubstr("\"query\": \"flood\"")));
}
