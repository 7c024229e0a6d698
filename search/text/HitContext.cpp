#include "search/text/HitContext.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr std::string_view WordSeparators = " .,;:!?<>";
constexpr auto MaxRun = static_cast<std::ptrdiff_t>(MaxContextRunBytes);

// The offset just past the text counts as a word byte: it stands for the text's terminating zero.
bool IsSeparatorAt(std::string_view text, std::ptrdiff_t offset) {
    return offset >= 0 && offset < static_cast<std::ptrdiff_t>(text.size()) &&
           WordSeparators.find(text[offset]) != std::string_view::npos;
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence a byte starts, as its high bits announce it: 2 to 4, else 1.
std::size_t AnnouncedLength(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0xF8) {
        return 1;
    }
    if (byte >= 0xF0) {
        return 4;
    }
    if (byte >= 0xE0) {
        return 3;
    }
    return byte >= 0xC0 ? 2 : 1;
}

// The first and one-past-last offsets of the UTF-8 sequence (a lead byte and the continuation
// bytes that follow it, as many as it announces) that the boundary before text[at] splits; {at,
// at} when it splits none. Reads at most three bytes on either side of the boundary.
std::pair<std::size_t, std::size_t> SequenceAcross(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || !IsContinuationByte(text[at])) {
        return {at, at};
    }
    std::size_t lead = at - 1;
    while (IsContinuationByte(text[lead])) {
        if (lead == 0 || at - lead == 3) {
            return {at, at};
        }
        --lead;
    }
    const std::size_t sequenceEnd = lead + AnnouncedLength(text[lead]);
    if (sequenceEnd <= at) {
        return {at, at};
    }
    std::size_t end = at;
    while (end < sequenceEnd && end < text.size() && IsContinuationByte(text[end])) {
        ++end;
    }
    return {lead, end};
}

}  // namespace

THitContext HitContextOf(std::string_view text, std::size_t start, std::size_t end, int wordsBefore,
                         int wordsAfter) {
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    const auto hitStart = static_cast<std::ptrdiff_t>(start);
    THitContext context;

    // Each round passes the rest of a word, then the separator run before it. The walk starts on
    // the hit's first byte, so that a hit starting inside a word takes the rest of that word.
    std::ptrdiff_t p = hitStart;
    for (std::int64_t words = 0; p >= 0 && words <= wordsBefore && !context.CutBefore; ++words) {
        for (const bool separator : {false, true}) {
            // The run's bytes from here down are shown; the hit's own byte is not counted.
            const std::ptrdiff_t top = std::min(p, hitStart - 1);
            while (p >= 0 && IsSeparatorAt(text, p) == separator) {
                if (top - p >= MaxRun) {
                    context.CutBefore = true;
                    break;
                }
                --p;
            }
            if (context.CutBefore) {
                break;
            }
        }
    }
    std::ptrdiff_t shownStart = std::min(p + 1, hitStart);
    if (context.CutBefore) {
        shownStart = static_cast<std::ptrdiff_t>(
            SequenceAcross(text, static_cast<std::size_t>(shownStart)).second);
    }

    auto q = static_cast<std::ptrdiff_t>(end);
    for (std::int64_t words = 0; q < length && words <= wordsAfter && !context.CutAfter; ++words) {
        for (const bool separator : {false, true}) {
            const std::ptrdiff_t runStart = q;
            while (q < length && IsSeparatorAt(text, q) == separator) {
                if (q - runStart >= MaxRun) {
                    context.CutAfter = true;
                    break;
                }
                ++q;
            }
            if (context.CutAfter) {
                break;
            }
        }
    }
    if (context.CutAfter) {
        q = static_cast<std::ptrdiff_t>(SequenceAcross(text, static_cast<std::size_t>(q)).first);
    }

    context.Start = static_cast<std::size_t>(shownStart);
    context.End = static_cast<std::size_t>(q);
    context.MoreBefore = shownStart > 0;
    context.MoreAfter = q < length;
    return context;
}

std::string ContextTextBefore(std::string_view text, std::size_t hitStart,
                              const THitContext& context) {
    std::string shown(context.CutBefore ? CutMark : std::string_view());
    shown.append(text.substr(context.Start, hitStart - context.Start));
    return shown;
}

std::string ContextTextAfter(std::string_view text, std::size_t hitEnd,
                             const THitContext& context) {
    std::string shown(text.substr(hitEnd, context.End - hitEnd));
    if (context.CutAfter) {
        shown.append(CutMark);
    }
    return shown;
}
