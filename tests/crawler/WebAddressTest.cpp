#include "crawler/WebAddress.h"

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/FileText.h"

namespace {

struct TUrlCase {
    std::string Input;
    std::string Base;  // empty for none
    bool Failure = false;
    std::string Href;
};

// The text of the table with every escaped UTF-16 surrogate read as U+FFFD: the data holds lone
// surrogates, which no UTF-8 string can, and only non-ASCII cases hold any.
std::string TableText() {
    std::string text = ReadFile(std::string(SITEWEND_TEST_FIXTURES) + "/urltestdata-http.json");
    for (std::size_t at = text.find("\\u"); at != std::string::npos;
         at = text.find("\\u", at + 1)) {
        const char first = static_cast<char>(std::tolower(text[at + 2]));
        const char second = static_cast<char>(std::tolower(text[at + 3]));
        if (first == 'd' && second >= '8' && second <= 'f') {
            text.replace(at + 2, 4, "fffd");
        }
    }
    return text;
}

std::vector<TUrlCase> LoadCases() {
    const nlohmann::json data = nlohmann::json::parse(TableText());
    std::vector<TUrlCase> cases;
    for (const auto& entry : data) {
        if (!entry.is_object()) {
            continue;
        }
        TUrlCase item;
        item.Input = entry.at("input").get<std::string>();
        if (entry.at("base").is_string() && entry.at("base") != "about:blank") {
            item.Base = entry.at("base").get<std::string>();
        }
        item.Failure = entry.value("failure", false);
        if (!item.Failure) {
            item.Href = entry.at("href").get<std::string>();
        }
        cases.push_back(std::move(item));
    }
    return cases;
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool IsWebHref(const std::string& href) {
    return href.rfind("http://", 0) == 0 || href.rfind("https://", 0) == 0;
}

// Cases of the table whose outcome rests on the international domain name rules (UTS #46),
// which host names are not put through: a host is kept as written, lower-cased in ASCII only.
const std::set<std::string> DomainRuleCases = {
    "http://%ef%b7%90zyx.com",
    "https://%EF%BF%BD",
    "http://%ef%bc%85%ef%bc%94%ef%bc%91.com",
    "http://%ef%bc%85%ef%bc%90%ef%bc%90.com",
    "https://example.com%80/",
    "https://example.com%A0/",
    "https://%e2%98%83",
    "http://a.b.c.xn--pokxncvks",
    "http://10.0.0.xn--pokxncvks",
    "http://a.b.c.XN--pokxncvks",
    "http://a.b.c.Xn--pokxncvks",
    "http://10.0.0.XN--pokxncvks",
    "http://10.0.0.xN--pokxncvks",
};

// Hosts holding '"' are refused, though browsers accept them: no name the network knows holds
// one, and the crawl writes addresses into quoted fields.
const std::set<std::string> RefusedHostCases = {
    "http://!\"$&'()*+,-.;=_`{}~/",
};

}  // namespace

// The public URL test data of web browsers, for every case with an http(s) base or an http(s)
// input. A case whose input holds non-ASCII characters is left out (host names beyond ASCII
// are not mapped; see DomainRuleCases for the ASCII ones that need that mapping too), and
// RefusedHostCases must fail; a case whose input names another scheme must come back as
// OtherScheme, whatever browsers make of it.
TEST(WebAddress, ResolvesThePublicUrlTestDataAsBrowsersDo) {
    const std::vector<TUrlCase> cases = LoadCases();
    ASSERT_GT(cases.size(), 400U);
    int checked = 0;
    std::set<std::string> leftOutSeen;
    for (const TUrlCase& item : cases) {
        SCOPED_TRACE("input \"" + item.Input + "\" base \"" + item.Base + "\"");
        if (!IsAscii(item.Input)) {
            continue;
        }
        if (DomainRuleCases.count(item.Input) > 0) {
            leftOutSeen.insert(item.Input);
            continue;
        }
        if (RefusedHostCases.count(item.Input) > 0) {
            leftOutSeen.insert(item.Input);
            TWebAddress refused;
            EXPECT_EQ(ParseWebAddress(item.Input, nullptr, refused), TWebParse::Failed);
            continue;
        }
        TWebAddress base;
        if (!item.Base.empty()) {
            ASSERT_EQ(ParseWebAddress(item.Base, nullptr, base), TWebParse::Parsed);
        }
        TWebAddress parsed;
        const TWebParse result =
            ParseWebAddress(item.Input, item.Base.empty() ? nullptr : &base, parsed);
        ++checked;
        if (!item.Failure && !IsWebHref(item.Href)) {
            EXPECT_EQ(result, TWebParse::OtherScheme);
        } else if (item.Failure) {
            EXPECT_NE(result, TWebParse::Parsed);
        } else {
            ASSERT_EQ(result, TWebParse::Parsed);
            EXPECT_EQ(parsed.Href(), item.Href);
            // What the parser writes, it reads back unchanged: a canonical address is its own
            // canonical form, so a key never drifts when it is parsed again.
            TWebAddress again;
            ASSERT_EQ(ParseWebAddress(parsed.Href(), nullptr, again), TWebParse::Parsed);
            EXPECT_EQ(again.Href(), parsed.Href());
            const std::string canonical = CanonicalForm(parsed);
            EXPECT_EQ(CanonicalAddress(canonical).value_or("(invalid)"), canonical);
        }
    }
    std::set<std::string> leftOut = DomainRuleCases;
    leftOut.insert(RefusedHostCases.begin(), RefusedHostCases.end());
    EXPECT_EQ(leftOutSeen, leftOut);
    EXPECT_GT(checked, 380);
}

// One address, one form: every way of writing it gives the same text, and that text shows
// non-ASCII characters as themselves but never a character that could disguise the address.
TEST(WebAddress, CanonicalFormIsOneReadableTextPerAddress) {
    const struct {
        std::vector<std::string> Inputs;
        std::string Canonical;
    } cases[] = {
        {{"http://h/a b.html", "http://h/a%20b.html", " http://h/a%20b.html#top\n"},
         "http://h/a%20b.html"},
        {{"http://h/\xD1\x81\xD1\x82", "http://h/%D1%81%D1%82", "http://h/%d1%81%D1%82"},
         "http://h/\xD1\x81\xD1\x82"},
        {{"http://h/x?q=\xD0\xBA", "http://h/x?q=%D0%BA"}, "http://h/x?q=\xD0\xBA"},
        {{"HTTP://User:Secret@HOST:80/x#frag", "http:\\\\host\\x", "http://host/./y/../x"},
         "http://host/x"},
        {{"https://h:443", "https://h/"}, "https://h/"},
        {{"http://h/fy13/?"}, "http://h/fy13/?"},
        // Lone and invalid bytes, and characters that change direction or hide, stay escaped.
        {{"http://h/%C3", "http://h/\xC3"}, "http://h/%C3"},
        {{"http://h/%E2%80%AEfdp.exe"}, "http://h/%E2%80%AEfdp.exe"},
        {{"http://h/%C2%A0%FF"}, "http://h/%C2%A0%FF"},
        {{"http://h/%c3%a9%2F%41"}, "http://h/\xC3\xA9%2F%41"},
    };
    for (const auto& item : cases) {
        for (const std::string& input : item.Inputs) {
            SCOPED_TRACE(input);
            EXPECT_EQ(CanonicalAddress(input).value_or("(invalid)"), item.Canonical);
        }
    }
    for (const char* invalid : {"http://", "http://exa mple.com/", "http://h:99999/", "x.html",
                                "mailto:a@b", "http://[::1/"}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(CanonicalAddress(invalid).has_value());
    }
}

// Scheme and host are one in any case; path and query are taken exactly as written, with
// parentheses, brackets, '+' and every empty segment ("//") kept, so pages a server tells apart
// keep apart.
TEST(WebAddress, CanonicalFormKeepsPathAndQueryExactly) {
    const struct {
        std::string Input;
        std::string Canonical;
    } cases[] = {
        {"HTTP://H.Example/case/Apple.html", "http://h.example/case/Apple.html"},
        {"http://h.example/case/apple.html", "http://h.example/case/apple.html"},
        {"http://h.example/docs/README?Q=X", "http://h.example/docs/README?Q=X"},
        {"http://h.example//folder/a.html", "http://h.example//folder/a.html"},
        {"http://h.example/a//b///c", "http://h.example/a//b///c"},
        {"http://h.example/wiki/Python_(programming_language)",
         "http://h.example/wiki/Python_(programming_language)"},
        {"http://h.example/wiki/C%2B%2B", "http://h.example/wiki/C%2B%2B"},
        {"http://h.example/list?tags[]=a&tags[]=b", "http://h.example/list?tags[]=a&tags[]=b"},
        {"http://h.example/items?filter[status]=open+now",
         "http://h.example/items?filter[status]=open+now"},
        {"http://h.example/wiki/File:[x].html", "http://h.example/wiki/File:[x].html"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://[0:0:0:0:0:0:0:1]/x", "http://[::1]/x"},
        {"HTTP://[::1]:80/A", "http://[::1]/A"},
        {"http://[2001:DB8::1]:8080/a", "http://[2001:db8::1]:8080/a"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(CanonicalAddress(item.Input).value_or("(invalid)"), item.Canonical) << item.Input;
    }
    EXPECT_NE(CanonicalAddress("http://h.example/case/Apple.html"),
              CanonicalAddress("http://h.example/case/apple.html"));
}

TEST(WebAddress, SchemeOfReadsTheSchemeAsTheParserDoes) {
    const struct {
        std::string Input;
        std::string Scheme;
    } cases[] = {
        {"javascript:alert(1)", "javascript"},
        {"  JavaScript:x", "javascript"},
        {"java\tscript:x", "javascript"},
        {"\x01java\nscript:x", "javascript"},
        {"MailTo:a@b", "mailto"},
        {"HTTP://h/", "http"},
        {"a+b-c.d:x", "a+b-c.d"},
        {"/wiki/JavaScript:x", ""},
        {"Python_(x):y", ""},
        {"1http:x", ""},
        {"javascript", ""},
        {"", ""},
        {":x", ""},
        {"ja\r\nva:x", "java"},
        {"http\t:x", "http"},
        {"h:", "h"},
        {"  h:  ", "h"},
        {"ht tp:x", ""},
        {"\t\n", ""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(SchemeOf(item.Input), item.Scheme) << item.Input;
    }
}
