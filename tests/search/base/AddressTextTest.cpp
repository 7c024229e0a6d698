/*
 * Checks HostOf and PathOf against tables of addresses and expected results. The tables pin down
 * backslash separators, ports, query marks, missing schemes and empty input, with each failure
 * reporting its address.
 */
#include "search/base/AddressText.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct TAddressCase {
    std::string_view Address;
    std::string_view Expected;
};

TEST(AddressTextTest, HostOfTakesThePartAfterTheSchemeUpToItsEnd) {
    const TAddressCase cases[] = {
        {"http://site/dir/", "site"},
        {"http://site:81/", "site"},
        {"site/a", "site"},
        {"mailto:x", "mailto"},
        {"http://site?q=1", "site"},
        {"http:\\\\site\\a", "site"},
        {"http:/\\site", "site"},
        {"HTTP://Site.ORG", "Site.ORG"},
        {"https://user@site.org/x", "user@site.org"},
        // Only the first scheme separator counts; a later ':' ends the host.
        {"a://b://c", "b"},
        // The separator needs at least one byte after its two slashes.
        {"http://", "http"},
        {"http:///", ""},
        {"http:/site", "http"},
        {"/site", ""},
        {"", ""},
    };
    for (const TAddressCase& c : cases) {
        EXPECT_EQ(HostOf(c.Address), c.Expected) << c.Address;
    }
}

TEST(AddressTextTest, PathOfCutsBeforeTheLastSlashOrBackslash) {
    // Either slash kind counts, and whichever comes last wins; with no separator, or only a
    // leading one, the result is empty.
    const TAddressCase cases[] = {
        {"http://site/dir/page.html", "http://site/dir"},
        {"http://site/", "http://site"},
        {"http://site/dir/", "http://site/dir"},
        {"a\\b/c", "a\\b"},
        {"a/b\\c", "a/b"},
        {"site", ""},
        {"/", ""},
        {"", ""},
    };
    for (const TAddressCase& c : cases) {
        EXPECT_EQ(PathOf(c.Address), c.Expected) << c.Address;
    }
}

}  // namespace
