#include "crawler/RobotsRules.h"

#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char* Agent = "Mozilla/5.0 (compatible; Sitewend/1.0; +http://example.test/)";

struct TPathCase {
    const char* Body;
    const char* Path;
    bool Allowed;
};

void ExpectCases(const std::vector<TPathCase>& cases, const std::string& agent = Agent) {
    for (const TPathCase& c : cases) {
        const TRobotsRules rules = TRobotsRules::Parse(c.Body, agent);
        EXPECT_EQ(rules.Allows(c.Path), c.Allowed) << "path " << c.Path << " with robots.txt:\n"
                                                   << c.Body;
    }
}

}  // namespace

TEST(RobotsRulesTest, LongestMatchDecidesAndAllowWinsATie) {
    ExpectCases({
        {"User-agent: *\nDisallow: /private\n", "/private/a.html", false},
        {"User-agent: *\nDisallow: /private\n", "/privateer.html", false},
        {"User-agent: *\nDisallow: /private\n", "/public/private", true},
        {"User-agent: *\nDisallow: /private/\n", "/private", true},
        {"User-agent: *\nDisallow: /\nAllow: /open/\n", "/open/page.html", true},
        {"User-agent: *\nDisallow: /\nAllow: /open/\n", "/closed.html", false},
        {"User-agent: *\nAllow: /docs\nDisallow: /docs/old/\n", "/docs/old/a.html", false},
        {"User-agent: *\nAllow: /docs\nDisallow: /docs/old/\n", "/docs/new/a.html", true},
        // Same length: Allow wins, whichever comes first.
        {"User-agent: *\nDisallow: /page\nAllow: /page\n", "/page", true},
        {"User-agent: *\nAllow: /page\nDisallow: /page\n", "/page", true},
        // An empty Disallow allows everything; an empty Allow changes nothing.
        {"User-agent: *\nDisallow:\n", "/anything", true},
        {"User-agent: *\nDisallow: /\nAllow:\n", "/anything", false},
        // Nothing matches: allowed.
        {"User-agent: *\nDisallow: /cgi-bin/\n", "/index.html", true},
        {"", "/index.html", true},
        // The query counts as part of the path.
        {"User-agent: *\nDisallow: /search?q=\n", "/search?q=x", false},
        {"User-agent: *\nDisallow: /search?q=\n", "/search", true},
        // robots.txt itself is never disallowed.
        {"User-agent: *\nDisallow: /\n", "/robots.txt", true},
        // A pattern written without its leading '/' is read with one.
        {"User-agent: *\nDisallow: tmp/\n", "/tmp/x", false},
    });
}

TEST(RobotsRulesTest, WildcardsMatchAnyRunAndDollarAnchorsTheEnd) {
    ExpectCases({
        {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/a.pdf", false},
        {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/a.pdf?x=1", true},
        {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/a.pdfx", true},
        {"User-agent: *\nDisallow: /*.pdf\n", "/docs/a.pdf?x=1", false},
        {"User-agent: *\nDisallow: /a*b*c\n", "/a-c-b-c", false},
        {"User-agent: *\nDisallow: /a*b*c\n", "/a-c-b", true},
        {"User-agent: *\nDisallow: /*?\n", "/page?sort=1", false},
        {"User-agent: *\nDisallow: /*?\n", "/page", true},
        {"User-agent: *\nDisallow: /$\n", "/", false},
        {"User-agent: *\nDisallow: /$\n", "/index.html", true},
        {"User-agent: *\nDisallow: /x*$\n", "/x/anything", false},
        // The last piece of an anchored pattern may not overlap what an earlier piece took.
        {"User-agent: *\nDisallow: /ab*b$\n", "/ab", true},
        {"User-agent: *\nDisallow: /ab*b$\n", "/abb", false},
        {"User-agent: *\nDisallow: /**/x\n", "/a/x", false},
        // '*' and '$' count in a pattern's length: the wildcard Allow is longer.
        {"User-agent: *\nDisallow: /shop/\nAllow: /shop/*.html$\n", "/shop/item.html", true},
        {"User-agent: *\nDisallow: /shop/\nAllow: /shop/*.html$\n", "/shop/item.php", false},
    });
}

TEST(RobotsRulesTest, PercentEscapesAndRawBytesCompareAsOneSpelling) {
    ExpectCases({
        {"User-agent: *\nDisallow: /%7Euser/\n", "/~user/page", false},
        {"User-agent: *\nDisallow: /~user/\n", "/%7euser/page", false},
        {"User-agent: *\nDisallow: /caf%C3%A9\n", "/caf\xC3\xA9/menu", false},
        {"User-agent: *\nDisallow: /caf\xC3\xA9\n", "/caf%c3%a9/menu", false},
        {"User-agent: *\nDisallow: /a%2fb\n", "/a%2Fb", false},
        // An escaped '/' is not a path separator.
        {"User-agent: *\nDisallow: /a%2Fb\n", "/a/b", true},
        {"User-agent: *\nDisallow: /my page\n", "/my%20page.html", false},
    });
    EXPECT_EQ(NormalisedRobotsPath("/%7e%41%2f%zz\xC3\xA9 x"), "/~A%2F%zz%C3%A9%20x");
}

TEST(RobotsRulesTest, TheGroupOfTheAgentApplies) {
    const std::string body =
        "# comment line\n"
        "User-agent: OtherBot\n"
        "Disallow: /\n"
        "\n"
        "User-agent: sitewend\n"
        "User-agent: another\n"
        "Disallow: /only-sitewend/  # trailing comment\n"
        "\n"
        "User-agent: *\n"
        "Disallow: /only-star/\n";
    struct TCase {
        std::string Agent;
        std::string Path;
        bool Allowed;
    };
    const TCase cases[] = {
        // Found as a word in the agent, case ignored: its own group, not '*'.
        {Agent, "/only-sitewend/x", false},
        {Agent, "/only-star/x", true},
        {Agent, "/", true},
        // Consecutive User-agent lines share their group.
        {"another/2.0", "/only-sitewend/x", false},
        {"OTHERBOT", "/", false},
        // No group names the agent: '*'.
        {"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)", "/only-star/x", false},
        {"Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)", "/only-sitewend/x", true},
        // Part of a longer token is no match.
        {"SitewendPlus/1.0", "/only-sitewend/x", true},
        {"my-sitewend/1.0", "/only-star/x", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TRobotsRules::Parse(body, c.Agent).Allows(c.Path), c.Allowed)
            << c.Agent << " " << c.Path;
    }
}

TEST(RobotsRulesTest, GroupsAreMergedTheLongestNameWinsAndStrayLinesAreIgnored) {
    const std::string body =
        "Disallow: /before-any-group/\n"
        "User-agent: *\r\n"
        "Disallow: /a/\r\n"
        "Sitemap: http://example.test/sitemap.xml\r\n"
        "User-agent: sitewend\r"
        "Disallow: /b/\r"
        "User-agent: *\n"
        "Disallow: /c/\n"
        "USER-AGENT: Sitewend/1.0\n"
        "DISALLOW: /d/\n"
        "no colon here\n"
        "Unknown: /e/\n";
    const TRobotsRules star = TRobotsRules::Parse(body, "Mozilla/4.0");
    EXPECT_FALSE(star.Allows("/a/x"));
    EXPECT_FALSE(star.Allows("/c/x"));
    EXPECT_TRUE(star.Allows("/b/x"));
    EXPECT_TRUE(star.Allows("/before-any-group/x"));
    EXPECT_EQ(star.RuleCount(), 2u);
    // "sitewend/1.0" is the longer name found in the agent; only its group applies.
    const TRobotsRules own = TRobotsRules::Parse(body, Agent);
    EXPECT_FALSE(own.Allows("/d/x"));
    EXPECT_TRUE(own.Allows("/b/x"));
    EXPECT_TRUE(own.Allows("/a/x"));
    EXPECT_EQ(own.RuleCount(), 1u);
}

TEST(RobotsRulesTest, CrawlDelayIsReadBoundedAndPerGroup) {
    struct TCase {
        std::string Value;
        double Seconds;
    };
    const TCase cases[] = {
        {"2", 2},     {"0.5", 0.5}, {"1.25", 1.25},
        {"  3  ", 3}, {"3600", 60}, {"99999999999999999999", 60},
        {"-1", 0},    {"abc", 0},   {"", 0},
        {"1,5", 0},   {".", 0},     {"1.2.3", 0},
    };
    for (const TCase& c : cases) {
        const TRobotsRules rules =
            TRobotsRules::Parse("User-agent: *\nCrawl-delay: " + c.Value + "\n", Agent);
        EXPECT_DOUBLE_EQ(rules.CrawlDelay(), c.Seconds) << "'" << c.Value << "'";
    }
    const std::string body =
        "User-agent: *\nCrawl-delay: 7\n\nUser-agent: sitewend\nCrawl-delay: 1.5\n"
        "Disallow: /x\n";
    EXPECT_DOUBLE_EQ(TRobotsRules::Parse(body, Agent).CrawlDelay(), 1.5);
    EXPECT_DOUBLE_EQ(TRobotsRules::Parse(body, "Mozilla/4.0").CrawlDelay(), 7);
    // A Crawl-delay line ends the run of User-agent lines, like a rule.
    const std::string split = "User-agent: a\nCrawl-delay: 4\nUser-agent: sitewend\nDisallow: /x\n";
    EXPECT_DOUBLE_EQ(TRobotsRules::Parse(split, Agent).CrawlDelay(), 0);
}

TEST(RobotsRulesTest, ANameIsItsProductTokenAndAColonMayBeLeftOut) {
    struct TCase {
        const char* Body;
        const char* Agent;
        const char* Path;
        bool Allowed;
    };
    const TCase cases[] = {
        // The product token runs up to the first blank.
        {"User-agent: Foo Bar\nDisallow: /x\n", "Foo/1.0", "/x", false},
        {"User-agent: Foo\tBar/2.0\nDisallow: /x\n", "Foo/1.0", "/x", false},
        {"User-agent: Foo Bar\nDisallow: /x\n", "Bar/1.0", "/x", true},
        {"User-agent: Foo Bar\nDisallow: /x\nUser-agent: *\nDisallow: /y\n", "Foo", "/y", true},
        // A key followed by a blank needs no colon, whichever key it is.
        {"user-agent FooBot\nDisallow: /x\n", "FooBot/1.0", "/x", false},
        {"User-agent FooBot\nDisallow: /x\nUser-agent: *\nDisallow: /y\n", "FooBot", "/y", true},
        {"useragent\tFooBot\ndisallow /x\n", "FooBot", "/x", false},
        {"User agent FooBot\nDisallow /x\n", "FooBot", "/x", false},
        {"User-agent: *\nDisallow /private\n", "FooBot", "/private/a", false},
        {"User-agent: *\nDISALLOW\t/private\n", "FooBot", "/private/a", false},
        {"User-agent: *\nDisallow: /\nAllow /open\n", "FooBot", "/open/a", true},
        {"User-agent: *\nDisallow /a:b\n", "FooBot", "/a:b", false},
        // Without colon or blank there is no key.
        {"User-agent: *\nDisallow/private\n", "FooBot", "/private/a", true},
        {"User-agentFooBot\nDisallow: /x\n", "FooBot", "/x", true},
        // A Sitemap line without its colon is no rule and leaves the group as it is.
        {"User-agent: *\nSitemap http://example.test/s.xml\nDisallow: /x\n", "FooBot", "/x", false},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TRobotsRules::Parse(c.Body, c.Agent).Allows(c.Path), c.Allowed)
            << c.Agent << " " << c.Path << " with robots.txt:\n"
            << c.Body;
    }
    const TRobotsRules delayed =
        TRobotsRules::Parse("User-agent FooBot\nCrawl-delay 3\nDisallow /x\n", "FooBot");
    EXPECT_DOUBLE_EQ(delayed.CrawlDelay(), 3);
    EXPECT_EQ(delayed.RuleCount(), 1U);
}

TEST(RobotsRulesTest, TheResponseStatusDecidesWhenThereAreNoRulesToRead) {
    const std::string body = "User-agent: *\nDisallow: /private/\n";
    struct TCase {
        int Status;
        bool PublicAllowed;
        bool PrivateAllowed;
    };
    const TCase cases[] = {
        {200, true, false},  {203, true, false},  {301, true, true}, {404, true, true},
        {410, true, true},   {401, true, true},   {403, true, true}, {429, false, false},
        {500, false, false}, {503, false, false}, {0, false, false}, {100, false, false},
    };
    for (const TCase& c : cases) {
        const TRobotsRules rules = TRobotsRules::FromResponse(c.Status, body, Agent);
        EXPECT_EQ(rules.Allows("/public/x"), c.PublicAllowed) << c.Status;
        EXPECT_EQ(rules.Allows("/private/x"), c.PrivateAllowed) << c.Status;
        EXPECT_TRUE(rules.Allows("/robots.txt")) << c.Status;
    }
    EXPECT_TRUE(TRobotsRules::FromResponse(200, "", Agent).Allows("/private/x"));
    EXPECT_TRUE(TRobotsRules().Allows("/anything"));
    EXPECT_FALSE(TRobotsRules::DisallowAll().Allows("/"));
}

TEST(RobotsRulesTest, OnlyTheFirstPartOfAHugeFileIsReadAndItsCutLineIsDropped) {
    std::string body = "User-agent: *\nDisallow: /early/\n";
    // Filled up to 12 bytes before the limit, so that the limit cuts the next line after
    // "Disallow: /l".
    const std::size_t lineStart = TRobotsRules::MaxBodyBytes - 12;
    const std::string filler = "# " + std::string(98, 'x') + "\n";
    while (body.size() + filler.size() + 2 <= lineStart) {
        body += filler;
    }
    body += "#" + std::string(lineStart - body.size() - 2, 'x') + "\n";
    ASSERT_EQ(body.size(), lineStart);
    body += "Disallow: /later-line-that-is-cut-by-the-limit/\n";
    body += "Disallow: /beyond/\n";
    body += std::string(4 * 1024 * 1024, '\n');
    const TRobotsRules rules = TRobotsRules::Parse(body, Agent);
    EXPECT_FALSE(rules.Allows("/early/x"));
    EXPECT_TRUE(rules.Allows("/later-line-that-is-cut-by-the-limit/x"));
    EXPECT_TRUE(rules.Allows("/l"));
    EXPECT_TRUE(rules.Allows("/beyond/x"));
    EXPECT_EQ(rules.RuleCount(), 1u);
}
