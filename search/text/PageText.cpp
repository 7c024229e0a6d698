#include "search/text/PageText.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "search/text/PageCharset.h"
#include "search/text/PageDecoder.h"
#include "search/text/ReaderText.h"

namespace {

// Charsets in which a body that needs no charset (PageNeedsCharset) does not read as ASCII.
bool AsciiReadsAsItself(const std::string& canonical) {
    return canonical != "UTF-16LE" && canonical != "UTF-16BE";
}

}  // namespace

bool PageNeedsCharset(std::string_view body) {
    const char* data = body.data();
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: the top bits, and the bytes equal to zero or to an escape; four
    // blocks are marked together and tested once, as nearly every body is plain ASCII.
    const __m128i zero = _mm_setzero_si128();
    const __m128i escape = _mm_set1_epi8(0x1B);
    const auto marked = [&](std::size_t from) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
        return _mm_or_si128(
            block, _mm_or_si128(_mm_cmpeq_epi8(block, zero), _mm_cmpeq_epi8(block, escape)));
    };
    for (; at + 64 <= body.size(); at += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(marked(at), marked(at + 16)),
                                         _mm_or_si128(marked(at + 32), marked(at + 48)));
        if (_mm_movemask_epi8(any) != 0) {
            return true;
        }
    }
    for (; at + 16 <= body.size(); at += 16) {
        if (_mm_movemask_epi8(marked(at)) != 0) {
            return true;
        }
    }
#endif
    // Eight bytes at a time: a byte above 0x7F sets its top bit; a zero byte or an escape (0x1B)
    // is found by the classic "has a zero byte" test on the word and on the word ^ 0x1B.
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t word) { return ((word - Ones) & ~word & Highs) != 0; };
    for (; at + 8 <= body.size(); at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        if ((word & Highs) != 0 || hasZero(word) || hasZero(word ^ (Ones * 0x1B))) {
            return true;
        }
    }
    for (; at < body.size(); ++at) {
        const auto byte = static_cast<unsigned char>(data[at]);
        if (byte >= 0x80 || byte == 0 || byte == 0x1B) {
            return true;
        }
    }
    return false;
}

std::string_view SearchedPageText(std::string_view body, std::string_view contentType,
                                  std::string_view defaultCharset, bool stripTags,
                                  std::string& storage) {
    return SearchedPageTextKnowingCharsetNeed(body, PageNeedsCharset(body), contentType,
                                              defaultCharset, stripTags, storage);
}

std::string_view SearchedPageTextKnowingCharsetNeed(std::string_view body, bool needsCharset,
                                                    std::string_view contentType,
                                                    std::string_view defaultCharset, bool stripTags,
                                                    std::string& storage) {
    std::string_view text = body;
    if (needsCharset) {
        const TPageCharset charset = PageCharsetOf(contentType, body, defaultCharset);
        const bool asIs =
            charset.Name == "UTF-8" && !body.starts_with("\xEF\xBB\xBF") && IsStrictUtf8(body);
        if (!asIs) {
            storage = DecodedToUtf8(body, charset.Name);
            text = storage;
        }
    } else if (!contentType.empty()) {
        // An ASCII body is its own text, unless the server says it is UTF-16.
        const std::string declared = CharsetParameterOf(contentType);
        if (!declared.empty() && !AsciiReadsAsItself(declared)) {
            storage = DecodedToUtf8(body, declared);
            text = storage;
        }
    }
    if (!stripTags) {
        return text;
    }
    std::string prepared = PreparePageText(text);
    storage = std::move(prepared);
    return storage;
}
