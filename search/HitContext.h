#pragma once

#include <cstddef>
#include <string_view>

// The part of a page's text shown around one hit (or one substring of a hit) on the results page
// and by the command line: the hit, the rest of the words it starts and ends in, and up to a
// given number of whole words before and after it. Words are separated by runs of the bytes of
// " .,;:!?<>"; every other byte is a word byte.
struct THitContext {
    std::size_t Start = 0;    // first byte shown; at most the hit's start
    std::size_t End = 0;      // one past the last byte shown; at least the hit's end
    bool MoreBefore = false;  // the text goes on before Start (shown as "... ")
    bool MoreAfter = false;   // the text goes on after End (shown as " ...")

    bool operator==(const THitContext&) const = default;
};

// The context of text[start, end) with wordsBefore and wordsAfter whole words; a negative count
// shows nothing beyond the hit on that side. Requires start <= end <= text.size(). Pure and
// thread-safe.
THitContext HitContextOf(std::string_view text, std::size_t start, std::size_t end, int wordsBefore,
                         int wordsAfter);
