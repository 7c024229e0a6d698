#include "search/text/PageMatcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "crawler/AsciiCase.h"
#include "search/text/LiteralScan.h"

namespace {

constexpr std::uint32_t MatchLimit = 10'000'000;
constexpr std::uint32_t DepthLimit = 10'000'000;
constexpr std::uint32_t HeapLimitKiB = 64 * 1024;
constexpr std::size_t JitStackStart = 32 * 1024;
constexpr std::size_t JitStackMax = 8 * 1024 * 1024;

// Error numbers of the classic library for the PCRE2 errors a match can end with.
int ClassicErrorNumber(int pcre2Error) {
    switch (pcre2Error) {
        case PCRE2_ERROR_MATCHLIMIT:
            return -8;
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT:
            return -21;
        case PCRE2_ERROR_JIT_STACKLIMIT:
            return -27;
        case PCRE2_ERROR_NOMEMORY:
            return -6;
        case PCRE2_ERROR_BADOFFSET:
            return -24;
        default:
            return pcre2Error;
    }
}

// "\Q" query "\E" with every "\E" of the query itself written outside the quoting as "\\E", so
// that no byte of the query is ever read as pattern syntax.
std::string QuotedPattern(std::string_view query) {
    std::string pattern = "\\Q";
    pattern.reserve(query.size() + 8);
    std::size_t from = 0;
    for (std::size_t at = query.find("\\E"); at != std::string_view::npos;
         at = query.find("\\E", from)) {
        pattern.append(query.substr(from, at - from));
        pattern.append("\\E\\\\E\\Q");
        from = at + 2;
    }
    pattern.append(query.substr(from));
    pattern.append("\\E");
    return pattern;
}

// The characters of text: UTF-8 continuation bytes (10xxxxxx) do not count, every other byte
// does, so a sequence cut short or a stray byte still counts one.
int CharacterCount(std::string_view text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool IsEmptyQuoting(std::string_view pattern) {
    return pattern.size() == 4 && pattern[0] == '\\' && (pattern[1] == 'Q' || pattern[1] == 'q') &&
           pattern[2] == '\\' && (pattern[3] == 'E' || pattern[3] == 'e');
}

PCRE2_SPTR SubjectOf(std::string_view text) {
    // PCRE2 refuses a null subject even when its length is 0.
    return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

}  // namespace

struct TPageMatcher::TImpl {
    TConstantLookup ConstantText;
    bool UseJit = true;

    pcre2_code* SearchPattern = nullptr;
    pcre2_match_data* MatchData = nullptr;
    pcre2_match_context* MatchContext = nullptr;
    pcre2_jit_stack* JitStack = nullptr;
    bool Jitted = false;
    int CaptureCount = 0;
    std::vector<std::ptrdiff_t> MatchVector;
    bool PatternValid = false;
    // The last CompilePattern's refusal (CompileErrorMessage, CompileErrorOffset).
    std::string ErrorMessage;
    int ErrorOffset = -1;
    // A plain query's text, looked for without the pattern.
    std::optional<TLiteralScan> Literal;
    // What a raw page must hold for a plain query to be in its prepared text; none when the
    // query has no part that the preparation keeps unchanged.
    std::optional<TLiteralScan> StripAnchor;

    std::string Constant(std::string_view name) const {
        return ConstantText ? ConstantText(name) : std::string(name);
    }

    void Release() {
        PatternValid = false;
        Literal.reset();
        StripAnchor.reset();
        CaptureCount = 0;
        MatchVector = {};
        Jitted = false;
        pcre2_match_data_free(MatchData);
        MatchData = nullptr;
        pcre2_code_free(SearchPattern);
        SearchPattern = nullptr;
    }

    // The match context is kept across patterns; the JIT stack is optional (without it the JIT
    // uses 32 KiB of the machine stack and falls back to the interpreter sooner).
    bool EnsureMatchContext() {
        if (MatchContext != nullptr) {
            return true;
        }
        MatchContext = pcre2_match_context_create(nullptr);
        if (MatchContext == nullptr) {
            return false;
        }
        pcre2_set_match_limit(MatchContext, MatchLimit);
        pcre2_set_depth_limit(MatchContext, DepthLimit);
        pcre2_set_heap_limit(MatchContext, HeapLimitKiB);
        JitStack = UseJit ? pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr) : nullptr;
        if (JitStack != nullptr) {
            pcre2_jit_stack_assign(MatchContext, nullptr, JitStack);
        }
        return true;
    }

    // The outcome of one test of the whole of text.
    TMatchOutcome Match(std::string_view text) {
        if (Literal) {
            return {Literal->FoundIn(text) ? TMatchResult::Hit : TMatchResult::NoHit, 0};
        }
        const int result = Run(text, 0);
        if (result >= 0) {
            return {TMatchResult::Hit, 0};
        }
        if (result == PCRE2_ERROR_NOMATCH) {
            return {TMatchResult::NoHit, 0};
        }
        return {TMatchResult::Error, ClassicErrorNumber(result)};
    }

    // PCRE2's result for one run over subject from startOffset, in MatchData.
    int Run(std::string_view subject, std::size_t startOffset) {
        const PCRE2_SPTR data = SubjectOf(subject);
        int result = pcre2_match(SearchPattern, data, subject.size(), startOffset,
                                 Jitted ? 0 : PCRE2_NO_JIT, MatchData, MatchContext);
        if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
            result = pcre2_match(SearchPattern, data, subject.size(), startOffset, PCRE2_NO_JIT,
                                 MatchData, MatchContext);
        }
        return result;
    }
};

TPageMatcher::TPageMatcher(TConstantLookup constantText, bool useJit)
    : Impl(std::make_unique<TImpl>()) {
    Impl->ConstantText = std::move(constantText);
    Impl->UseJit = useJit;
}

TPageMatcher::~TPageMatcher() {
    ReleasePattern();
    pcre2_match_context_free(Impl->MatchContext);
    pcre2_jit_stack_free(Impl->JitStack);
}

std::optional<std::string> TPageMatcher::CompilePattern(std::string_view query, bool isRegex) {
    const std::string pattern =
        isRegex || query.empty() ? std::string(query) : QuotedPattern(query);
    Impl->Release();
    Impl->ErrorMessage.clear();
    Impl->ErrorOffset = -1;
    if (pattern.empty() || IsEmptyQuoting(pattern)) {
        return std::nullopt;
    }

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    Impl->SearchPattern = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()),
                                        pattern.size(), 0, &errorCode, &errorOffset, nullptr);
    if (Impl->SearchPattern == nullptr) {
        std::array<PCRE2_UCHAR, 256> message{};
        if (pcre2_get_error_message(errorCode, message.data(), message.size()) < 0) {
            message[0] = 0;
        }
        Impl->ErrorMessage = reinterpret_cast<const char*>(message.data());
        if (isRegex) {
            Impl->ErrorOffset =
                CharacterCount(query.substr(0, std::min(errorOffset, query.size())));
        }
        return Impl->Constant("REGEXP_ERROR") + std::to_string(errorOffset) + "), " +
               reinterpret_cast<const char*>(message.data()) + " !";
    }

    std::uint32_t captureCount = 0;
    pcre2_pattern_info(Impl->SearchPattern, PCRE2_INFO_CAPTURECOUNT, &captureCount);
    Impl->CaptureCount = static_cast<int>(captureCount);
    Impl->MatchData = pcre2_match_data_create_from_pattern(Impl->SearchPattern, nullptr);
    if (Impl->MatchData == nullptr || !Impl->EnsureMatchContext()) {
        Impl->Release();
        return std::nullopt;
    }
    Impl->Jitted = Impl->UseJit && pcre2_jit_compile(Impl->SearchPattern, PCRE2_JIT_COMPLETE) == 0;
    Impl->MatchVector.assign(2 * (captureCount + 1), -1);
    if (!isRegex) {
        Impl->Literal.emplace(query);
        if (const std::string part = LiteralPartKeptByStripping(query); !part.empty()) {
            Impl->StripAnchor.emplace(part);
        }
    }
    Impl->PatternValid = true;
    return std::nullopt;
}

TMatchResult TPageMatcher::MatchPage(std::string_view text, const TAppendMessage& appendMessage) {
    if (!Impl->PatternValid) {
        return TMatchResult::NoHit;
    }
    const TMatchOutcome outcome = Impl->Match(text);
    if (outcome.Result == TMatchResult::Error && appendMessage) {
        appendMessage(MatchErrorMessage(outcome.ErrorNumber));
    }
    return outcome.Result;
}

std::string TPageMatcher::MatchErrorMessage(int errorNumber) const {
    return Impl->Constant("REGEXP_FERROR") + std::to_string(errorNumber);
}

std::string TPageMatcher::SearchedText(std::string_view page) const {
    return StripTagsForSearch ? PreparePageText(page) : std::string(page);
}

TMatchResult TPageMatcher::TestPage(std::string_view page, const TAppendMessage& appendMessage) {
    const TMatchOutcome outcome = TestOutcome(page);
    if (outcome.Result == TMatchResult::Error && appendMessage) {
        appendMessage(MatchErrorMessage(outcome.ErrorNumber));
    }
    return outcome.Result;
}

TMatchOutcome TPageMatcher::TestOutcome(std::string_view page) {
    if (!Impl->PatternValid) {
        return {};
    }
    if (!StripTagsForSearch) {
        return Impl->Match(page);
    }
    if (Impl->StripAnchor && !Impl->StripAnchor->FoundAcrossDroppedBytesIn(page)) {
        return {};
    }
    return Impl->Match(PreparePageText(page));
}

int TPageMatcher::ExecPattern(std::string_view text, std::size_t startOffset) {
    if (!Impl->PatternValid) {
        return -1;
    }
    std::fill(Impl->MatchVector.begin(), Impl->MatchVector.end(), -1);
    const int result = Impl->Run(text, startOffset);
    if (result == PCRE2_ERROR_NOMATCH) {
        return -1;
    }
    if (result < 0) {
        return ClassicErrorNumber(result);
    }
    // The match data holds CaptureCount + 1 pairs, so PCRE2 never reports 0 (too small).
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(Impl->MatchData);
    for (int i = 0; i < 2 * result; ++i) {
        Impl->MatchVector[i] =
            offsets[i] == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(offsets[i]);
    }
    return result;
}

void TPageMatcher::ReleasePattern() {
    Impl->Release();
}

bool TPageMatcher::PatternValid() const {
    return Impl->PatternValid;
}

const std::string& TPageMatcher::CompileErrorMessage() const {
    return Impl->ErrorMessage;
}

int TPageMatcher::CompileErrorOffset() const {
    return Impl->ErrorOffset;
}

int TPageMatcher::CaptureCount() const {
    return Impl->CaptureCount;
}

const std::vector<std::ptrdiff_t>& TPageMatcher::MatchVector() const {
    return Impl->MatchVector;
}

namespace {

struct TEntity {
    std::string_view Name;
    std::string_view Replacement;
};

// Tried in this order after '&'; names are compared ignoring ASCII letter case.
constexpr std::array<TEntity, 15> Entities{{
    {"lt;", "<"},
    {"#60;", "<"},
    {"gt;", ">"},
    {"#62;", ">"},
    {"amp;", "&"},
    {"#38;", "&"},
    {"nbsp;", " "},
    {"quot;", "\""},
    {"#34;", "\""},
    {"copy;", "[Copyright]"},
    {"#169;", "[Copyright]"},
    {"reg;", "[Registered]"},
    {"#174;", "[Registered]"},
    {"trade;", "[Trademark]"},
    {"#153;", "[Trademark]"},
}};

// Bytes that end a run of bytes copied unchanged.
constexpr std::array<bool, 256> SpecialBytes = [] {
    std::array<bool, 256> special{};
    for (const unsigned char c : {'<', '&', ' ', '\n', '\r', '\0'}) {
        special[c] = true;
    }
    return special;
}();

}  // namespace

std::string PreparePageText(std::string_view page) {
    const char* in = page.data();
    const std::size_t length = page.size();
    // Invariant: from position p on, out has room for length - p more bytes; only an entity whose
    // replacement is longer than its text needs more, and grows out first.
    std::string out(length, '\0');
    std::size_t used = 0;
    bool squeezed = false;
    std::size_t p = 0;
    while (p < length) {
        const std::size_t runStart = p;
        while (p < length && !SpecialBytes[static_cast<unsigned char>(in[p])]) {
            ++p;
        }
        if (p > runStart) {
            std::memcpy(out.data() + used, in + runStart, p - runStart);
            used += p - runStart;
            squeezed = false;
            if (p == length) {
                break;
            }
        }
        switch (in[p]) {
            case '<': {
                if (p + 3 < length && in[p + 1] == '!' && in[p + 2] == '-' && in[p + 3] == '-') {
                    const std::size_t end = page.find("-->", p + 4);
                    p = end == std::string_view::npos ? length : end + 3;
                } else {
                    const void* end = std::memchr(in + p + 1, '>', length - p - 1);
                    p = end == nullptr ? length : static_cast<const char*>(end) - in + 1;
                }
                if (!squeezed) {
                    out[used++] = ' ';
                    squeezed = true;
                }
                break;
            }
            case '&': {
                ++p;
                const std::string_view rest = page.substr(p);
                const TEntity* entity = nullptr;
                for (const TEntity& candidate : Entities) {
                    if (StartsWithIgnoringAsciiCase(rest, candidate.Name)) {
                        entity = &candidate;
                        break;
                    }
                }
                if (entity == nullptr) {
                    out[used++] = '&';
                    squeezed = false;
                    break;
                }
                p += entity->Name.size();
                const std::string_view replacement = entity->Replacement;
                const bool squeezedSpace = replacement == " " && squeezed;
                if (!squeezedSpace) {
                    const std::size_t needed = used + replacement.size() + (length - p);
                    if (needed > out.size()) {
                        out.resize(std::max(needed, out.size() + out.size() / 2));
                    }
                    std::memcpy(out.data() + used, replacement.data(), replacement.size());
                    used += replacement.size();
                }
                squeezed = replacement.back() == ' ';
                break;
            }
            case ' ':
                if (!squeezed) {
                    out[used++] = ' ';
                    squeezed = true;
                }
                ++p;
                break;
            case '\n':
            case '\r':
                ++p;
                break;
            default:  // '\0': nothing appended, but the bytes around it are no longer one run of
                      // spaces.
                squeezed = false;
                ++p;
                break;
        }
    }
    out.resize(used);
    return out;
}

std::string LiteralPartKeptByStripping(std::string_view literal) {
    // Bytes that PreparePageText writes for markup, entities, blanks and tags, or drops.
    constexpr std::string_view Made = {" <>&\"[]\n\r\0", 10};
    // The words between the brackets of the entities' texts; a part inside one of them could have
    // come from an entity, and a part that reaches past one would hold a bracket.
    constexpr std::array<std::string_view, 3> EntityWords = {"Copyright", "Registered",
                                                             "Trademark"};
    std::string_view best;
    std::size_t from = 0;
    while (from <= literal.size()) {
        const std::size_t end = std::min(literal.find_first_of(Made, from), literal.size());
        const std::string_view part = literal.substr(from, end - from);
        const bool fromEntity = std::any_of(
            EntityWords.begin(), EntityWords.end(),
            [part](std::string_view word) { return word.find(part) != std::string_view::npos; });
        if (!fromEntity && part.size() > best.size()) {
            best = part;
        }
        from = end + 1;
    }
    return std::string(best);
}

std::string EncodeHtmlText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        switch (c) {
            case ' ':
                out.append("&nbsp;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            default:
                out.push_back(c);
                break;
        }
    }
    return out;
}
