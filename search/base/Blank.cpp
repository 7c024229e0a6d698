/*
 * Trims views by moving their ends inward with one of two blank tests; an all-blank text gives an
 * empty view.
 */
#include "search/base/Blank.h"

namespace {

template <typename TIsBlank>
std::string_view Trimmed(std::string_view text, TIsBlank isBlank) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool IsSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimSpacesAndTabs(std::string_view text) {
    return Trimmed(text, IsSpaceOrTab);
}

bool IsSpaceOrC0Control(char c) {
    // The byte is read unsigned, so bytes 128 to 255 are never blank.
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view TrimSpacesAndC0Controls(std::string_view text) {
    return Trimmed(text, IsSpaceOrC0Control);
}
