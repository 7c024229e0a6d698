/*
 * Finds the bytes shown around a hit by walking outwards from each end of it over runs of word
 * bytes and separators.
 */
#include "search/HitContext.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view WordSeparators = " .,;:!?<>";

// The offset just past the text counts as a word byte: it stands for the text's terminating zero.
bool IsSeparatorAt(std::string_view text, std::ptrdiff_t offset) {
    return offset >= 0 && offset < static_cast<std::ptrdiff_t>(text.size()) &&
           WordSeparators.find(text[offset]) != std::string_view::npos;
}

}  // namespace

THitContext HitContextOf(std::string_view text, std::size_t start, std::size_t end, int wordsBefore,
                         int wordsAfter) {
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    const auto hitStart = static_cast<std::ptrdiff_t>(start);

    std::ptrdiff_t p = hitStart;
    // Runs wordsBefore + 1 passes, each skipping one run of word bytes and then the separators
    // before it; e.g. "one two three" with start 8 and wordsBefore 1 ends with p at 2, so Start is
    // 3.
    for (std::int64_t words = 0; p >= 0 && words <= wordsBefore; ++words) {
        while (p >= 0 && !IsSeparatorAt(text, p)) {
            --p;
        }
        while (p >= 0 && IsSeparatorAt(text, p)) {
            --p;
        }
    }
    // min keeps Start at the hit's start when the loop did not run, as with a negative
    // wordsBefore, where p + 1 would pass it.
    const std::ptrdiff_t shownStart = std::min(p + 1, hitStart);

    auto q = static_cast<std::ptrdiff_t>(end);
    for (std::int64_t words = 0; q < length && words <= wordsAfter; ++words) {
        while (q < length && !IsSeparatorAt(text, q)) {
            ++q;
        }
        while (q < length && IsSeparatorAt(text, q)) {
            ++q;
        }
    }

    THitContext context;
    context.Start = static_cast<std::size_t>(shownStart);
    context.End = static_cast<std::size_t>(q);
    context.MoreBefore = shownStart > 0;
    context.MoreAfter = q < length;
    return context;
}
