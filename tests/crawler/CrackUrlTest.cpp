/*
 * Tests TCrackUrl's split of an address into its parts, Combine's resolution of a link against a
 * base, the DirPathOf and SiteDomainOf helpers, and TUrlInQueue. Most checks are tables of cases.
 * Each table feeds a TestWithParam fixture through ValuesIn, and a name generator turns each
 * case's Name into the test's name. A PrintTo overload for each case type keeps failure messages
 * to that name (or to shortened texts), so long generated addresses are not printed whole. A
 * failed Crack is expected to leave every part at its default, and a reused object is expected to
 * equal a fresh one.
 */
#include "crawler/CrackUrl.h"
#include "crawler/UrlInQueue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using namespace std::string_literals;

namespace {

// Joins times copies of text; times 0 gives the empty text, and Repeat("d/", 600) gives 1200
// bytes.
std::string Repeat(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Gives every byte from first to last inclusive, each as a char; first > last gives the empty
// text. The counter is an int so that stepping past 0xFF ends the loop; a counter of one byte
// would wrap to 0 and never exceed last.
std::string ByteRange(int first, int last) {
    std::string result;
    for (int byte = first; byte <= last; ++byte) {
        result += static_cast<char>(byte);
    }
    return result;
}

// Every public field as one tuple, so that one EXPECT_EQ compares two objects field by field.
// BaseAddress() is a method and is compared apart from it.
auto PartsOf(const TCrackUrl& url) {
    return std::make_tuple(url.ExtraInfo, url.HostName, url.Password, url.Port, url.Scheme, url.Url,
                           url.UrlPath, url.DirPath, url.UserName, url.SiteDomain, url.Valid);
}

// ---- Addresses that split ----

// Fields left out of a case are expected to be empty (the initializers keep -Wextra quiet).
struct TSplitCase {
    // Used as the test's name suffix, so it must be unique in the table and hold only letters,
    // digits and underscores, as gtest requires of parameter names.
    const char* Name = "";
    std::string Address{};
    std::string Scheme{};
    std::string UserName{};
    std::string Password{};
    std::string HostName{};
    // Stays 0 where a case omits it, as for the unknown scheme and the twenty-character scheme,
    // which have no default port.
    int Port = 0;
    std::string UrlPath{};
    std::string ExtraInfo{};
    std::string DirPath{};
    std::string SiteDomain{};
    std::string BaseAddress{};
};

// gtest finds this by argument-dependent lookup in the case type's namespace; printing only Name
// keeps a failing LongPath case from dumping 9000 bytes.
void PrintTo(const TSplitCase& c, std::ostream* os) {
    *os << c.Name;
}

// 9000 'a' bytes and ".html", 9005 bytes in all: a path far longer than usual must still be kept
// whole in UrlPath.
const std::string LongFileName = Repeat("a", 9000) + ".html";
// The 128 bytes 0x80 to 0xFF. They are accepted in a path, while AllByteValues, which adds 0x00 to
// 0x7F and so control bytes and NUL, is refused.
const std::string HighBytes = ByteRange(0x80, 0xFF);

// Parts are expected decoded once while Url stays as given. "%2e%2e" becomes ".." but is not
// resolved. "%zz" and a lone "%" are kept. In ExtraInfo, "%2541" becomes "%41" and not "A".
// DirPath drops a last segment with a dot ("/p/q.asp" gives "/p/"). A last segment without a dot
// is kept and a slash added ("/%zz/%" gives "/%zz/%/"). An address with no path has an empty
// UrlPath but DirPath "/".
const TSplitCase SplitCases[] = {
    {.Name = "AllParts",
     .Address = "http://u:p@h:81/p/q.asp?x=1#top",
     .Scheme = "http",
     .UserName = "u",
     .Password = "p",
     .HostName = "h",
     .Port = 81,
     .UrlPath = "/p/q.asp",
     .ExtraInfo = "?x=1#top",
     .DirPath = "/p/",
     .BaseAddress = "http://h:81/p/"},
    {.Name = "HostWithoutPath",
     .Address = "http://www.wend.test",
     .Scheme = "http",
     .HostName = "www.wend.test",
     .Port = 80,
     .DirPath = "/",
     .SiteDomain = "wend.test",
     .BaseAddress = "http://www.wend.test/"},
    {.Name = "QueryWithoutPath",
     .Address = "http://h?x=/a.b",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .ExtraInfo = "?x=/a.b",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "FragmentWithoutPath",
     .Address = "http://h#f",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .ExtraInfo = "#f",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "HttpsDefaultPort",
     .Address = "https://h/a/b.html",
     .Scheme = "https",
     .HostName = "h",
     .Port = 443,
     .UrlPath = "/a/b.html",
     .DirPath = "/a/",
     .BaseAddress = "https://h/a/"},
    {.Name = "UpperCaseSchemeWithDefaultPortWritten",
     .Address = "HTTPS://h:443/",
     .Scheme = "https",
     .HostName = "h",
     .Port = 443,
     .UrlPath = "/",
     .DirPath = "/",
     .BaseAddress = "https://h/"},
    {.Name = "HttpDefaultPortOnHttps",
     .Address = "https://h:80/x",
     .Scheme = "https",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/x",
     .DirPath = "/",
     .BaseAddress = "https://h:80/"},
    {.Name = "EmptyPortText",
     .Address = "http://h:/x",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/x",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "UnknownSchemeHasNoDefaultPort",
     .Address = "wend+x://h/d/f.x",
     .Scheme = "wend+x",
     .HostName = "h",
     .Port = 0,
     .UrlPath = "/d/f.x",
     .DirPath = "/d/",
     .BaseAddress = "wend+x://h/d/"},
    {.Name = "SchemeOfTwentyCharacters",
     .Address = "abcdefghijklmnopqrst://h/",
     .Scheme = "abcdefghijklmnopqrst",
     .HostName = "h",
     .UrlPath = "/",
     .DirPath = "/",
     .BaseAddress = "abcdefghijklmnopqrst://h/"},
    {.Name = "FileWithoutHost",
     .Address = "file:///x/y.txt",
     .Scheme = "file",
     .UrlPath = "/x/y.txt",
     .DirPath = "/x/",
     .BaseAddress = "file:///x/"},
    {.Name = "EscapedSpaceInPath",
     .Address = "http://h/a%20b/c.html",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/a b/c.html",
     .DirPath = "/a b/",
     .BaseAddress = "http://h/a b/"},
    {.Name = "EscapedUserInformation",
     .Address = "http://u%3Ax:p%40%25@h/",
     .Scheme = "http",
     .UserName = "u:x",
     .Password = "p@%",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "UserWithoutPassword",
     .Address = "http://u@h/",
     .Scheme = "http",
     .UserName = "u",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "EscapesInExtraInfoDecodedOnce",
     .Address = "http://h/p?q=%41%zz%#%2541",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/p",
     .ExtraInfo = "?q=A%zz%#%41",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "ControlAndNulEscapes",
     .Address = "http://h/a%00b%1F%7e",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/a\0b\x1f~"s,
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "InvalidEscapesKept",
     .Address = "http://h/%zz/%",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/%zz/%",
     .DirPath = "/%zz/%/",
     .BaseAddress = "http://h/%zz/%/"},
    {.Name = "EscapedDotSegmentsDecodedNotResolved",
     .Address = "http://h/%2e%2e/%2E%2E/x",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/../../x",
     .DirPath = "/../../x/",
     .BaseAddress = "http://h/../../x/"},
    {.Name = "DotSegmentsKeptAsWritten",
     .Address = "http://h/a/../b.c",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/a/../b.c",
     .DirPath = "/a/../",
     .BaseAddress = "http://h/a/../"},
    {.Name = "DirectoryWithTrailingSlash",
     .Address = "http://h/docs/",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/docs/",
     .DirPath = "/docs/",
     .BaseAddress = "http://h/docs/"},
    {.Name = "QueryHoldsSlashesAndDots",
     .Address = "http://h/a?b/c.d",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/a",
     .ExtraInfo = "?b/c.d",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "FragmentHoldsQuestionMark",
     .Address = "http://h/#a?b",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/",
     .ExtraInfo = "#a?b",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "AtSignInPath",
     .Address = "http://h/x@y",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/x@y",
     .DirPath = "/",
     .BaseAddress = "http://h/"},
    {.Name = "PrivateNetworkAddress",
     .Address = "http://192.168.0.1/",
     .Scheme = "http",
     .HostName = "192.168.0.1",
     .Port = 80,
     .UrlPath = "/",
     .DirPath = "/",
     .SiteDomain = "0.1",
     .BaseAddress = "http://192.168.0.1/"},
    {.Name = "TenNetAddress",
     .Address = "http://10.0.0.1:8080/a/",
     .Scheme = "http",
     .HostName = "10.0.0.1",
     .Port = 8080,
     .UrlPath = "/a/",
     .DirPath = "/a/",
     .SiteDomain = "0.1",
     .BaseAddress = "http://10.0.0.1:8080/a/"},
    {.Name = "Ipv6Host",
     .Address = "http://[::1]:8080/x",
     .Scheme = "http",
     .HostName = "[::1]",
     .Port = 8080,
     .UrlPath = "/x",
     .DirPath = "/",
     .SiteDomain = "[::1]",
     .BaseAddress = "http://[::1]:8080/"},
    {.Name = "Ipv6HostWithDefaultPortAndBracketQuery",
     .Address = "http://[2001:db8::1]/list?tags[]=a&tags[]=b",
     .Scheme = "http",
     .HostName = "[2001:db8::1]",
     .Port = 80,
     .UrlPath = "/list",
     .ExtraInfo = "?tags[]=a&tags[]=b",
     .DirPath = "/",
     .SiteDomain = "[2001:db8::1]",
     .BaseAddress = "http://[2001:db8::1]/"},
    {.Name = "DoubleSlashAfterHostKept",
     .Address = "http://h//folder/a.html",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "//folder/a.html",
     .DirPath = "//folder/",
     .BaseAddress = "http://h//folder/"},
    {.Name = "ParenthesesAndBracketsInPath",
     .Address = "http://h/wiki/Python_(language)/plain[1].html",
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/wiki/Python_(language)/plain[1].html",
     .DirPath = "/wiki/Python_(language)/",
     .BaseAddress = "http://h/wiki/Python_(language)/"},
    {.Name = "TwoLabelHost",
     .Address = "http://b.c/",
     .Scheme = "http",
     .HostName = "b.c",
     .Port = 80,
     .UrlPath = "/",
     .DirPath = "/",
     .SiteDomain = "b",
     .BaseAddress = "http://b.c/"},
    {.Name = "ThreeLabelHost",
     .Address = "http://a.b.c/",
     .Scheme = "http",
     .HostName = "a.b.c",
     .Port = 80,
     .UrlPath = "/",
     .DirPath = "/",
     .SiteDomain = "b.c",
     .BaseAddress = "http://a.b.c/"},
    {.Name = "NonAsciiHostAndPathBytes",
     .Address = "http://h\xc3\xa9.b.c/" + HighBytes,
     .Scheme = "http",
     .HostName = "h\xc3\xa9.b.c",
     .Port = 80,
     .UrlPath = "/" + HighBytes,
     .DirPath = "/",
     .SiteDomain = "b.c",
     .BaseAddress = "http://h\xc3\xa9.b.c/"},
    {.Name = "LongPath",
     .Address = "http://h/d/" + LongFileName,
     .Scheme = "http",
     .HostName = "h",
     .Port = 80,
     .UrlPath = "/d/" + LongFileName,
     .DirPath = "/d/",
     .BaseAddress = "http://h/d/"},
};

class CrackUrlSplitTest : public testing::TestWithParam<TSplitCase> {};

TEST_P(CrackUrlSplitTest, YieldsEveryPart) {
    const TSplitCase& c = GetParam();
    TCrackUrl url;
    EXPECT_TRUE(url.Crack(c.Address));
    EXPECT_TRUE(url.Valid);
    EXPECT_EQ(url.Url, c.Address);
    EXPECT_EQ(url.Scheme, c.Scheme);
    EXPECT_EQ(url.UserName, c.UserName);
    EXPECT_EQ(url.Password, c.Password);
    EXPECT_EQ(url.HostName, c.HostName);
    EXPECT_EQ(url.Port, c.Port);
    EXPECT_EQ(url.UrlPath, c.UrlPath);
    EXPECT_EQ(url.ExtraInfo, c.ExtraInfo);
    EXPECT_EQ(url.DirPath, c.DirPath);
    EXPECT_EQ(url.SiteDomain, c.SiteDomain);
    EXPECT_EQ(url.BaseAddress(), c.BaseAddress);
}

// A failing case shows as Addresses/CrackUrlSplitTest.YieldsEveryPart/<Name>.
INSTANTIATE_TEST_SUITE_P(Addresses, CrackUrlSplitTest, testing::ValuesIn(SplitCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Addresses that do not split ----

struct TRejectCase {
    const char* Name = "";
    // Texts with a NUL are built with the s suffix; a plain literal converted to std::string would
    // end at the first NUL and lose the rest.
    std::string Address;
};

void PrintTo(const TRejectCase& c, std::ostream* os) {
    *os << c.Name;
}

// Bounds shown here: a scheme of 21 characters is refused where 20 split, and ports 65536 and
// 99999 are refused. A space in the host is refused whether written or escaped as %20, while %20
// in a path decodes to a space. Addresses without "//" after the scheme (mailto, javascript,
// "http:h") do not split.
const TRejectCase RejectCases[] = {
    {"Empty", ""},
    {"NoScheme", "h/x"},
    {"Mailto", "mailto:a@b"},
    {"Javascript", "javascript:x"},
    {"SchemeWithoutSlashes", "http:h"},
    {"SchemeWithOneSlash", "http:/h"},
    {"EmptyScheme", "://h/x"},
    {"SchemeOfTwentyOneCharacters", "abcdefghijklmnopqrstu://h/"},
    {"ColonInsideScheme", "http:x://h/"},
    {"LeadingSpace", " http://h/"},
    {"PortOutOfRange", "http://h:99999/"},
    {"PortJustAboveRange", "http://h:65536/"},
    {"PortNotNumeric", "http://h:8O/"},
    {"NoHost", "http://"},
    {"HostAfterThirdSlash", "http:///h"},
    {"SpaceInHost", "http://a b/"},
    {"EscapedSpaceInHost", "http://a%20b/"},
    {"ControlByteInPath", "http://h/a\x01"},
    {"NulInHost", "http://h\0x/"s},
    {"NulInPath", "http://h/a\0b"s},
    {"TrailingNul", "http://h/\0"s},
    {"AllByteValues", "http://h/" + ByteRange(0x00, 0xFF)},
    {"LonePercent", "%"},
};

class CrackUrlRejectTest : public testing::TestWithParam<TRejectCase> {};

// Only Url keeps the input; every part is back at its default, DirPath being "/" rather than
// empty.
TEST_P(CrackUrlRejectTest, LeavesOnlyUrlAndDefaults) {
    const std::string& address = GetParam().Address;
    TCrackUrl url;
    EXPECT_FALSE(url.Crack(address));
    EXPECT_FALSE(url.Valid);
    EXPECT_EQ(url.Url, address);
    EXPECT_EQ(url.Scheme, "");
    EXPECT_EQ(url.UserName, "");
    EXPECT_EQ(url.Password, "");
    EXPECT_EQ(url.HostName, "");
    EXPECT_EQ(url.Port, 0);
    EXPECT_EQ(url.UrlPath, "");
    EXPECT_EQ(url.ExtraInfo, "");
    EXPECT_EQ(url.DirPath, "/");
    EXPECT_EQ(url.SiteDomain, "");
}

INSTANTIATE_TEST_SUITE_P(Addresses, CrackUrlRejectTest, testing::ValuesIn(RejectCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---- Reuse of one object ----

struct TReuseCase {
    const char* Name = "";
    // Cracked one after another on the same object; only the last is compared with a fresh object.
    std::vector<std::string> Addresses;  // cracked in order on one object
};

void PrintTo(const TReuseCase& c, std::ostream* os) {
    *os << c.Name;
}

// Sets every field, the site domain included ("b.c"), so a field the next Crack failed to reset
// would differ from a fresh object's.
const std::string FullAddress = "http://u:p@a.b.c:81/p/q.asp?x=1#top";

const TReuseCase ReuseCases[] = {
    {"ValidThenBareHost", {FullAddress, "http://h"}},
    {"ValidThenNoScheme", {FullAddress, "mailto:a@b"}},
    {"ValidThenBadPort", {FullAddress, "http://h:99999/"}},
    {"ValidThenNul", {FullAddress, "http://h/\0"s}},
    {"FailedThenValid", {"http://h:99999/", "https://h"}},
    {"ValidFailedValid", {FullAddress, "http:h", "https://h?y"}},
};

class CrackUrlReuseTest : public testing::TestWithParam<TReuseCase> {};

// Crack's results are ignored: whether the last crack succeeds or fails, the object must hold
// exactly what a fresh object gets from the last address.
TEST_P(CrackUrlReuseTest, EqualsFreshObject) {
    const std::vector<std::string>& addresses = GetParam().Addresses;
    TCrackUrl reused;
    for (const std::string& address : addresses) {
        reused.Crack(address);
    }
    TCrackUrl fresh;
    fresh.Crack(addresses.back());
    EXPECT_EQ(PartsOf(reused), PartsOf(fresh));
    EXPECT_EQ(reused.BaseAddress(), fresh.BaseAddress());
}

INSTANTIATE_TEST_SUITE_P(Sequences, CrackUrlReuseTest, testing::ValuesIn(ReuseCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Passes the object's own Url member as the address to crack; the result must still match a fresh
// crack of the same text.
TEST(CrackUrlTest, CrackOfOwnUrlKeepsAddress) {
    TCrackUrl url;
    url.Crack(FullAddress);
    EXPECT_TRUE(url.Crack(url.Url));
    TCrackUrl fresh;
    fresh.Crack(FullAddress);
    EXPECT_EQ(PartsOf(url), PartsOf(fresh));
}

// ---- DirPathOf and SiteDomainOf ----

class DirPathOfTest : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(DirPathOfTest, MatchesTable) {
    EXPECT_EQ(DirPathOf(GetParam().first), GetParam().second) << "path " << GetParam().first;
}

// Worked pairs: "" and "/docs" give "/"; "/docs/guide" gives "/docs/guide/"; "/docs/guide.html"
// gives "/docs/"; "/a/b.c/d" gives "/a/b.c/d/"; "/a/b/c.d/e.f" gives "/a/b/c.d/".
INSTANTIATE_TEST_SUITE_P(
    Paths, DirPathOfTest,
    testing::Values(std::pair{""s, "/"s}, std::pair{"/"s, "/"s}, std::pair{"/index.html"s, "/"s},
                    std::pair{"/docs"s, "/"s}, std::pair{"/docs/guide"s, "/docs/guide/"s},
                    std::pair{"/docs/guide.html"s, "/docs/"s}, std::pair{"/docs/"s, "/docs/"s},
                    std::pair{"/a/b/"s, "/a/b/"s}, std::pair{"/a/b.c/d"s, "/a/b.c/d/"s},
                    std::pair{"/a/b/c.d/e.f"s, "/a/b/c.d/"s}));

class SiteDomainOfTest : public testing::TestWithParam<std::pair<std::string, std::string>> {};

TEST_P(SiteDomainOfTest, MatchesTable) {
    EXPECT_EQ(SiteDomainOf(GetParam().first), GetParam().second) << "host " << GetParam().first;
}

// Worked pairs: "a.b.c.d.e" gives "d.e"; "b.c" gives "b"; IPv4 hosts give "0.1"; a bracketed IPv6
// host is kept whole; a single label, ".c" and "" give "".
INSTANTIATE_TEST_SUITE_P(
    Hosts, SiteDomainOfTest,
    testing::Values(std::pair{"a.b.c"s, "b.c"s}, std::pair{"a.b.c.d.e"s, "d.e"s},
                    std::pair{"b.c"s, "b"s}, std::pair{"10.0.0.1"s, "0.1"s},
                    std::pair{"192.168.0.1"s, "0.1"s}, std::pair{"[::1]"s, "[::1]"s},
                    std::pair{"[::ffff:1.2.3.4]"s, "[::ffff:1.2.3.4]"s}, std::pair{"h"s, ""s},
                    std::pair{".c"s, ""s}, std::pair{""s, ""s}));

// ---- Combine ----

struct TCombineCase {
    std::string Base;
    std::string Link;
    // An empty Expected also means address must be cleared to "".
    std::string Expected;  // empty: Combine fails
};

// Long generated texts are shown by their start and length only.
std::string Shown(const std::string& text) {
    if (text.size() <= 60) {
        return "\"" + text + "\"";
    }
    return "\"" + text.substr(0, 40) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

void PrintTo(const TCombineCase& c, std::ostream* os) {
    *os << "base " << Shown(c.Base) << " link " << Shown(c.Link);
}

// A base with a path parameter (";p") and a query, against which the reference table below
// resolves.
const std::string RfcBase = "http://a/b/c/d;p?q";

const TCombineCase CombineCases[] = {
    {"http://h/a//", "x.html", "http://h/a//x.html"},
    {"http://h/a/b/", "../c d/\xc3\xa9.html?x y#f", "http://h/a/c d/\xc3\xa9.html?x y#f"},
    {"http://h/a/", "/./x/../y", "http://h/y"},
    {"http://h/a/", "//other/x", "http://other/x"},
    {"http://h/a/", "?q", "http://h/a/?q"},
    {"http://h/a/", "", "http://h/a/"},
    {"http://h/a/", "#f", "http://h/a/#f"},
    {"http://h/a/", "ftp://x/y?z", "ftp://x/y?z"},
    {"http://h/a/", "../../../x", "http://h/x"},
    {"http://h/a/", "%2e%2e/x", "http://h/a/%2e%2e/x"},
    {"http://h/a/", "HTTP://X/a/./b/../c", "HTTP://X/a/c"},
    {"http://h/a/", "//other/a/../b", "http://other/b"},
    {"http://h", "x", "http://h/x"},
    {"http://h/a/b#f", "c", "http://h/a/c"},
    {"http://h/a?q", "#f", "http://h/a?q#f"},
    {"http://h/a?q", "?", "http://h/a?"},
    {"mailto:a@b", "x", "mailto:x"},
    {"http://h/a/", "x/" + Repeat("y/../", 400) + "z", "http://h/a/x/z"},
    {"http://h/" + Repeat("d/", 600), "/x", "http://h/x"},
    {RfcBase, "g:h", "g:h"},
    {RfcBase, "g", "http://a/b/c/g"},
    {RfcBase, "./g", "http://a/b/c/g"},
    {RfcBase, "g/", "http://a/b/c/g/"},
    {RfcBase, "/g", "http://a/g"},
    {RfcBase, "//g", "http://g"},
    {RfcBase, "?y", "http://a/b/c/d;p?y"},
    {RfcBase, "g?y", "http://a/b/c/g?y"},
    {RfcBase, "#s", "http://a/b/c/d;p?q#s"},
    {RfcBase, "g?y#s", "http://a/b/c/g?y#s"},
    {RfcBase, ";x", "http://a/b/c/;x"},
    {RfcBase, "", "http://a/b/c/d;p?q"},
    {RfcBase, ".", "http://a/b/c/"},
    {RfcBase, "./", "http://a/b/c/"},
    {RfcBase, "..", "http://a/b/"},
    {RfcBase, "../g", "http://a/b/g"},
    {RfcBase, "../..", "http://a/"},
    {RfcBase, "../../g", "http://a/g"},
    {RfcBase, "../../../../g", "http://a/g"},
    {RfcBase, "/../g", "http://a/g"},
    {RfcBase, "g.", "http://a/b/c/g."},
    {RfcBase, "..g", "http://a/b/c/..g"},
    {RfcBase, "./../g", "http://a/b/g"},
    {RfcBase, "./g/.", "http://a/b/c/g/"},
    {RfcBase, "g/./h", "http://a/b/c/g/h"},
    {RfcBase, "g/../h", "http://a/b/c/h"},
    {RfcBase, "g;x=1/../y", "http://a/b/c/y"},
    {RfcBase, "g?y/../x", "http://a/b/c/g?y/../x"},
    {RfcBase, "g#s/./x", "http://a/b/c/g#s/./x"},
    {RfcBase, "http:g", "http:g"},
    // failures
    {"", "x", ""},
    {"/a/b", "x", ""},
    {"//h/a", "x", ""},
    {"h/a", "http://h/", ""},
    {":x", "y", ""},
    {"?q", "y", ""},
    {"http://h/", Repeat("a", 8192), "http://h/" + Repeat("a", 8192)},
    {"http://h/", Repeat("a", MaxCombinedLength), ""},
    {"http://h/", "ftp://x/" + Repeat("a", MaxCombinedLength), ""},
};

class CombineTest : public testing::TestWithParam<TCombineCase> {};

TEST_P(CombineTest, ResolvesLink) {
    const TCombineCase& c = GetParam();
    // Preset so that a failing Combine is seen to clear address and a succeeding one to overwrite
    // it.
    std::string address = "stale";
    EXPECT_EQ(Combine(c.Base, c.Link, address), !c.Expected.empty());
    EXPECT_EQ(address, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(References, CombineTest, testing::ValuesIn(CombineCases));

TEST(CombineLengthTest, AcceptsExactlyMaxCombinedLength) {
    const std::string base = "http://h/";
    // Sized so that base plus link is exactly MaxCombinedLength bytes; one byte more must fail and
    // leave address empty.
    const std::string link(MaxCombinedLength - base.size(), 'a');
    std::string address;
    ASSERT_TRUE(Combine(base, link, address));
    EXPECT_EQ(address, base + link);
    EXPECT_EQ(address.size(), MaxCombinedLength);

    address = "stale";
    EXPECT_FALSE(Combine(base, link + "a", address));
    EXPECT_EQ(address, "");
}

TEST(CombineAliasTest, AddressMayBeBaseOrLink) {
    std::string address = "http://h/a/b";
    // address is both the base and the output, and below both the link and the output; the result
    // must be as if the inputs were distinct texts.
    EXPECT_TRUE(Combine(address, "c", address));
    EXPECT_EQ(address, "http://h/a/c");

    address = "../x";
    EXPECT_TRUE(Combine("http://h/a/b/", address, address));
    EXPECT_EQ(address, "http://h/a/x");
}

// ---- TUrlInQueue ----

class UrlInQueueTest : public testing::Test {
  protected:
    // Queues "a", "b", "c" with depths 1, 2, 3, attempts 0, 1, 2 and referers "ra", "rb", "rc".
    void SetUp() override {
        const std::string names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            // Attempts i, Depth i + 1 and Referer "r" + name, so each record can be matched to its
            // address by index.
            Queue.Add(names[i],
                      TUrlObject{.Attempts = i, .Depth = i + 1, .Referer = "r" + names[i]});
        }
    }

    // Reads addresses by index from 0 to Count() - 1, giving the queue's order.
    std::vector<std::string> Addresses() const {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < Queue.Count(); ++i) {
            result.push_back(Queue.Address(i));
        }
        return result;
    }

    TUrlInQueue Queue;
};

TEST_F(UrlInQueueTest, AddAppendsInOrderWithRecords) {
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"a", "b", "c"}));
    for (std::size_t i = 0; i < Queue.Count(); ++i) {
        EXPECT_EQ(Queue.Record(i).Attempts, static_cast<int>(i));
        EXPECT_EQ(Queue.Record(i).Depth, static_cast<int>(i) + 1);
        EXPECT_EQ(Queue.Record(i).Referer, "r" + Queue.Address(i));
    }
}

TEST_F(UrlInQueueTest, DeleteRemovesOnlyThatEntry) {
    // Deleting index 1 moves "c" down to index 1 with its own record, so addresses and records
    // stay paired after a deletion.
    Queue.Delete(1);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Queue.Record(1).Referer, "rc");
    Queue.Delete(0);
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"c"}));
    EXPECT_EQ(Queue.Record(0).Depth, 3);
}

TEST_F(UrlInQueueTest, ClearEmptiesQueueForReuse) {
    Queue.Clear();
    EXPECT_EQ(Queue.Count(), 0u);
    // A default TUrlObject is expected to carry Depth 1 after Clear, so nothing from the three
    // earlier entries remains.
    Queue.Add("d", TUrlObject{});
    EXPECT_EQ(Addresses(), (std::vector<std::string>{"d"}));
    EXPECT_EQ(Queue.Record(0).Depth, 1);
}

}  // namespace
