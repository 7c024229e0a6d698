/*
 * Checks DecodeCharRefs, used for text, and DecodeCharRefsInAttribute against a table of inputs.
 * It then decodes every entry of the named-reference table, which is included here into an
 * anonymous namespace as HtmlNamedRefs and HtmlNamedRefCount. A last test crawls a test server
 * with THttpScan and checks that addresses written with references are requested in decoded form,
 * whether they come from links, a base element or a meta refresh. Both decoders make a single pass
 * and keep any byte that is not part of a reference.
 */
#include "crawler/HtmlCharRefs.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace std::chrono_literals;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

#include "crawler/HtmlNamedRefs.inc"

}  // namespace

TEST(HtmlCharRefsTest, AttributeAndTextDecodingFollowTheBrowsersRules) {
    struct TCase {
        std::string Input;
        std::string InAttribute;
        std::string InText;
    };
    // The two expected columns differ only where a legacy name without ';' is followed by '=', a
    // letter or a digit: the attribute keeps it as written, as in "?a=1&copy=2", while text
    // decodes it. In "&notit;" no name covers the whole word, so text decodes the legacy prefix
    // "not" and keeps "it;". Decoded output is never scanned again, so "&amp;amp;" becomes
    // "&amp;".
    const TCase cases[] = {
        // Named, with ';'; names are case sensitive.
        {"p?a=1&amp;b=2", "p?a=1&b=2", "p?a=1&b=2"},
        {"&lt;&gt;&quot;&apos;", "<>\"'", "<>\"'"},
        {"&AMP;&Amp;", "&&Amp;", "&&Amp;"},
        {"&eacute;t&eacute;", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3", "\xE2\x88\xB3"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8", "\xE2\x89\x82\xCC\xB8"},
        // Legacy names without ';': decoded before anything but '=' or a letter or digit, and in
        // text before anything at all.
        {"&amp", "&", "&"},
        {"a&amp b", "a& b", "a& b"},
        {"?a=1&copy=2", "?a=1&copy=2", "?a=1\xC2\xA9=2"},
        {"a&ampb", "a&ampb", "a&b"},
        {"x&lt=y", "x&lt=y", "x<=y"},
        {"&lt;=", "<=", "<="},
        {"&copy/&copy.", "\xC2\xA9/\xC2\xA9.", "\xC2\xA9/\xC2\xA9."},
        // The longest name wins; a name that needs ';' is not a legacy one.
        {"&notin;", "\xE2\x88\x89", "\xE2\x88\x89"},
        {"&notit;", "&notit;", "\xC2\xACit;"},
        {"&not;", "\xC2\xAC", "\xC2\xAC"},
        {"&hellip", "&hellip", "&hellip"},
        // Numeric, decimal and hexadecimal, ';' optional.
        {"&#65;&#x42;&#X43;&#0068;", "ABCD", "ABCD"},
        {"&#65&#x42x", "ABx", "ABx"},
        {"&#xe9;&#XaF;&#x2fG", "\xC3\xA9\xC2\xAF/G", "\xC3\xA9\xC2\xAF/G"},
        {"&#x20AC;&#8364;", "\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"&#x1F600;", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        // Numbers that name no character, and the windows-1252 range.
        {"&#0;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"&#xD800;&#xDFFF;", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"&#x110000;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"&#99999999999999999999;", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"&#128;&#x9F;&#150;", "\xE2\x82\xAC\xC5\xB8\xE2\x80\x93",
         "\xE2\x82\xAC\xC5\xB8\xE2\x80\x93"},
        {"&#x81;&#x8D;", "\xC2\x81\xC2\x8D", "\xC2\x81\xC2\x8D"},
        // No digits: no reference.
        {"&#;&#x;&#xg;&#a", "&#;&#x;&#xg;&#a", "&#;&#x;&#xg;&#a"},
        // One pass only.
        {"&amp;amp;", "&amp;", "&amp;"},
        {"&&amp;&", "&&&", "&&&"},
        {"&#38;#65;", "&#65;", "&#65;"},
        // Unknown names, bare ampersands and other bytes stay as they are.
        {"&foo;&bar", "&foo;&bar", "&foo;&bar"},
        {"a & b &", "a & b &", "a & b &"},
        {"caf\xC3\xA9&amp;\xFF", "caf\xC3\xA9&\xFF", "caf\xC3\xA9&\xFF"},
        {"", "", ""},
    };
    for (const TCase& c : cases) {
        // Every input is run through both decoders, each with its own expected result.
        EXPECT_EQ(DecodeCharRefsInAttribute(c.Input), c.InAttribute) << c.Input;
        EXPECT_EQ(DecodeCharRefs(c.Input), c.InText) << c.Input;
    }
}

TEST(HtmlCharRefsTest, EveryNamedReferenceOfTheTableDecodes) {
    ASSERT_EQ(HtmlNamedRefCount, 2231u);
    std::size_t legacy = 0;
    // Checks the order and the decoding of each entry, and counts the names without a trailing
    // ';'.
    for (std::size_t i = 0; i < HtmlNamedRefCount; ++i) {
        const THtmlNamedRef& entry = HtmlNamedRefs[i];
        if (i > 0) {
            // A strict less-than also rules out duplicate names, and the assertion stops at the
            // first break in the order.
            ASSERT_LT(HtmlNamedRefs[i - 1].Name, entry.Name) << "table not sorted at " << i;
        }
        const std::string reference = "&" + std::string(entry.Name);
        // Followed by a space, so that a legacy name is decoded in an attribute too.
        EXPECT_EQ(DecodeCharRefsInAttribute(reference + " "), std::string(entry.Text) + " ")
            << entry.Name;
        // In text a legacy name decodes even at the end of the input, so no trailing byte is
        // needed here.
        EXPECT_EQ(DecodeCharRefs(reference), entry.Text) << entry.Name;
        // The last byte tells a legacy name apart: only names without ';' can decode unterminated,
        // and the table holds 106 of them.
        legacy += entry.Name.back() != ';' ? 1 : 0;
    }
    EXPECT_EQ(legacy, 106u);
}

// A crawl of a page whose addresses are written with character references: the server is asked
// for the decoded addresses.
TEST(HtmlCharRefsCrawlTest, LinksBaseAndRefreshAreRequestedDecoded) {
    // The temporary folder receives the results file, and the server serves every page the crawl
    // should ask for.
    const TTempFolder folder("sitewend-charrefs");
    TTestServer server;
    const std::string base = server.Url("/b/");
    std::string encodedBase;
    for (const char c : base) {
        // Writes '/' as a numeric reference and ':' as a named one, so the base address is usable
        // only after decoding; "http:" becomes "http&colon;".
        encodedBase += c == '/' ? std::string("&#x2F;") : c == ':' ? "&colon;" : std::string(1, c);
    }
    // The page writes the refresh target and a path separator with references, writes query
    // separators as "&amp;" and "&#38;", and keeps "&copy=2" undecoded, since in an attribute a
    // legacy name before '=' stays as written.
    server.Page("/refs/index.html", 200, "text/html",
                "<html><head><title>refs</title>"
                "<meta http-equiv=\"refresh\" content=\"0; URL=next&period;html?x&amp;y\"></head>"
                "<body><a href=\"p.html?a=1&amp;b=2\">amp</a>"
                "<a href=\"sub&#47;r&period;html\">numeric and named</a>"
                "<a href=\"c.html?a=1&copy=2\">kept</a>"
                "<base href=\"" +
                    encodedBase +
                    "\"><a href=\"in-b.html?k=1&amp;m=2&#38;n=3\">in b</a></body></html>");
    // Each decoded target gets a plain page, so none of the expected requests ends in an error.
    for (const char* path : {"/refs/p.html", "/refs/sub/r.html", "/refs/c.html", "/refs/next.html",
                             "/b/", "/b/in-b.html"}) {
        server.Page(path, 200, "text/html", "<p>page</p>");
    }

    TEventLoop loop;
    THttpScan scan(loop);
    scan.SetTickInterval(1);
    scan.SetProxyType(PROXY_DIRECT);
    scan.SetTimeOut(20);
    scan.SetFileOfResults((folder / "results.txt").string());
    bool finished = false;
    std::vector<std::string> errors;
    // The run is over once OnWorking reports false.
    scan.OnWorking = [&](THttpScan&, bool working) { finished = !working; };
    // The head, and with it the refresh, is read only for a host that listens to its tags.
    scan.OnMetaTag = [](THttpScan&, const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&,
                        const std::string&, const std::string&, const std::string&) {};
    scan.OnError = [&](THttpScan&, const std::string& url, std::uint32_t code, const std::string&) {
        errors.push_back(url + " " + std::to_string(code));
    };
    ASSERT_TRUE(scan.Start(server.Url("/refs/index.html")));
    // Runs the loop until the scan finishes, failing after 30 seconds.
    ASSERT_TRUE(loop.RunUntil([&] { return finished; }, 30s));

    std::vector<std::string> targets;
    for (const TSeenRequest& request : server.Requests()) {
        // The server splits path and query; joining them again gives the target as the scanner
        // sent it.
        targets.push_back(request.Query.empty() ? request.Path
                                                : request.Path + "?" + request.Query);
    }
    // Compared unordered because the fetches may reach the server in any order. Every entry is a
    // decoded address, and the link after the base element resolves under the decoded base.
    EXPECT_THAT(targets,
                UnorderedElementsAre("/refs/index.html", "/refs/next.html?x&y",
                                     "/refs/p.html?a=1&b=2", "/refs/sub/r.html",
                                     "/refs/c.html?a=1&copy=2", "/b/", "/b/in-b.html?k=1&m=2&n=3"));
    EXPECT_THAT(errors, IsEmpty());
}
