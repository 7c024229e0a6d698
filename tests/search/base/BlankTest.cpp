/*
 * Checks the two blank byte classes over all 256 byte values, then the two trimming functions
 * against a table. A final test confirms that trimming returns a view into the caller's text
 * rather than a copy.
 */
#include "search/base/Blank.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

TEST(BlankTest, EachMeaningAcceptsExactlyItsBytes) {
    // Each value is cast to char, so bytes of 128 and above are checked too; only 0x00 to 0x20
    // count as C0 blanks, so 0x7F and 0xA0 do not.
    for (int value = 0; value < 256; ++value) {
        const char c = static_cast<char>(value);
        EXPECT_EQ(IsSpaceOrTab(c), value == ' ' || value == '\t') << value;
        EXPECT_EQ(IsSpaceOrC0Control(c), value <= 0x20) << value;
    }
}

TEST(BlankTest, TrimmingTakesOnlyItsBlanksAndOnlyFromBothEnds) {
    const struct {
        std::string_view Text;
        std::string_view SpacesAndTabs;
        std::string_view SpacesAndC0Controls;
    } cases[] = {
        {"", "", ""},
        {" \t ", "", ""},
        {"a", "a", "a"},
        {" \ta b\t ", "a b", "a b"},
        {"\t\t x \t y\t\t", "x \t y", "x \t y"},
        {"\r\nline\r\n", "\r\nline\r\n", "line"},
        {" \r value \n ", "\r value \n", "value"},
        {"\0 x \x1F"sv, "\0 x \x1F"sv, "x"},
        {"\x7F x \x7F", "\x7F x \x7F", "\x7F x \x7F"},
        {" \xA0x\xA0 ", "\xA0x\xA0", "\xA0x\xA0"},
        {"\v\f", "\v\f", ""},
    };
    for (const auto& c : cases) {
        const std::string shown(c.Text);
        EXPECT_EQ(TrimSpacesAndTabs(c.Text), c.SpacesAndTabs) << shown;
        EXPECT_EQ(TrimSpacesAndC0Controls(c.Text), c.SpacesAndC0Controls) << shown;
    }
}

TEST(BlankTest, TrimmedTextIsAViewIntoTheGivenText) {
    const std::string text = " \t\nkept\n\t ";
    const std::string_view tabs = TrimSpacesAndTabs(text);
    const std::string_view controls = TrimSpacesAndC0Controls(text);
    // From " \t\nkept\n\t ", tab trimming skips 2 bytes and stops at the newline, keeping
    // "\nkept\n" (6 bytes); control trimming skips 3 bytes and keeps "kept" (4 bytes).
    EXPECT_EQ(tabs.data(), text.data() + 2);
    EXPECT_EQ(tabs.size(), 6U);
    EXPECT_EQ(controls.data(), text.data() + 3);
    EXPECT_EQ(controls.size(), 4U);
}

}  // namespace
