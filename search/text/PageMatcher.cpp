#include "search/text/PageMatcher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "search/text/LiteralScan.h"
#include "search/text/PageDecoder.h"
#include "search/text/PageText.h"
#include "search/text/Pcre2Owners.h"

namespace {

constexpr std::uint32_t MatchLimit = 10'000'000;
constexpr std::uint32_t DepthLimit = 10'000'000;
constexpr std::uint32_t HeapLimitKiB = 64 * 1024;
constexpr std::size_t JitStackStart = 32 * 1024;
constexpr std::size_t JitStackMax = 8 * 1024 * 1024;

// The time the regular expressions may take over one page (one test, or one walk of its hits):
// a base and a share for each MiB of its text. Real queries need a small part of it; a pattern
// whose work grows with the square of the text (or faster) reaches it on a large page. The
// interpreter, which does the same work several times slower than JIT code, has InterpreterTimes
// as long.
constexpr std::chrono::milliseconds WorkTimeBase{500};
constexpr std::chrono::milliseconds WorkTimePerMiB{250};
constexpr int InterpreterTimes = 4;
// Callouts between two looks at the clock; a stop request is looked at in every one.
constexpr unsigned ClockEvery = 16;

// What the callout of a regular expression's run returns to end it: the page's work time is up,
// or a stop was requested.
constexpr int WorkTimeUp = PCRE2_ERROR_MATCHLIMIT;
constexpr int RunStopped = PCRE2_ERROR_CALLOUT;

// The bounds of the runs over one page, shared by every run over it.
struct TWorkGuard {
    const std::atomic<bool>* Stop = nullptr;
    std::chrono::steady_clock::time_point Started;
    std::chrono::steady_clock::duration Budget{};
    // The run going on is the interpreter's.
    bool Interpreted = false;
    unsigned Calls = 0;

    void Start(std::size_t textSize) {
        Started = std::chrono::steady_clock::now();
        Budget = WorkTimeBase + WorkTimePerMiB * static_cast<std::int64_t>(textSize >> 20);
        Calls = 0;
    }
    bool TimeUp() const {
        return std::chrono::steady_clock::now() - Started >
               (Interpreted ? Budget * InterpreterTimes : Budget);
    }
    bool StopRequested() const { return Stop != nullptr && Stop->load(std::memory_order_relaxed); }
};

// Runs before every item of a regular expression (PCRE2_AUTO_CALLOUT), in the interpreter and in
// JIT code alike, so that between two calls a run does at most one item's work (one scan over
// the text): a stop or the end of the page's time ends the run within that.
int GuardCallout(pcre2_callout_block* /*block*/, void* data) {
    TWorkGuard& guard = *static_cast<TWorkGuard*>(data);
    if (guard.StopRequested()) {
        return RunStopped;
    }
    if (++guard.Calls % ClockEvery == 0 && guard.TimeUp()) {
        return WorkTimeUp;
    }
    return 0;
}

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
        case RunStopped:
            return MatchStoppedError;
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

// The options every pattern is compiled with: UTF-8 queries and texts, Unicode properties for \w,
// \d, \b and letter case. Texts are checked once (or known valid) and matched without PCRE2's
// own check, which it would repeat over the rest of the text at every run of a walk; a text with
// invalid sequences is matched as SameLengthUtf8 of it.
constexpr std::uint32_t UnicodeOptions = PCRE2_UTF | PCRE2_UCP;

// The verbs that must open a pattern ("(*UCP)", "(*LIMIT_MATCH=10)", ...): the part of pattern
// that stays in front when the rest is wrapped.
std::size_t LeadingVerbsLength(std::string_view pattern) {
    std::size_t at = 0;
    while (pattern.substr(at).starts_with("(*")) {
        const std::size_t close = pattern.find(')', at);
        if (close == std::string_view::npos) {
            break;
        }
        at = close + 1;
    }
    return at;
}

// pattern wrapped so that a hit stands as a word of its own: no word character right before or
// after it. The pattern compiled alone, so its groups are balanced; the "\E" closes a "\Q" it may
// end in (alone it means nothing).
std::string WholeWordPattern(std::string_view pattern) {
    const std::size_t verbs = LeadingVerbsLength(pattern);
    std::string wrapped(pattern.substr(0, verbs));
    wrapped += "(?<!\\w)(?:";
    wrapped += pattern.substr(verbs);
    wrapped += "\\E)(?!\\w)";
    return wrapped;
}

std::string ErrorText(int errorCode) {
    std::array<PCRE2_UCHAR, 256> message{};
    if (pcre2_get_error_message(errorCode, message.data(), message.size()) < 0) {
        message[0] = 0;
    }
    return reinterpret_cast<const char*>(message.data());
}

// The longest part of a plain query that, matched without case, only ASCII text can match: ASCII
// bytes but k and s, the two letters whose case folding takes in a character beyond ASCII (the
// Kelvin sign, the long s). Empty when there is none.
std::string CaselessAsciiPart(std::string_view query) {
    std::string_view best;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= query.size(); ++i) {
        const bool kept = i < query.size() && static_cast<unsigned char>(query[i]) < 0x80 &&
                          query[i] != 'k' && query[i] != 'K' && query[i] != 's' && query[i] != 'S';
        if (!kept) {
            if (i - start > best.size()) {
                best = query.substr(start, i - start);
            }
            start = i + 1;
        }
    }
    return std::string(best);
}

// Whether a character reference in text, as PreparePageText decodes it, makes one of bytes.
bool ReferencesMayMake(std::string_view text, const std::array<bool, 256>& bytes);

// One query's compiled pattern, with its match data and its last result.
struct TPattern {
    int Query = 0;  // index in the set's queries
    TPcre2Code Code;
    TPcre2MatchData Data;
    bool Jitted = false;
    int CaptureCount = 0;
    // A plain query matching case: its text, which every hit holds. Without whole words a page
    // holds a hit exactly when it holds the text.
    std::optional<TLiteralScan> Literal;
    bool LiteralDecides = false;
    // A plain query in any case: the longest part of it that only ASCII letters in either case
    // can match (no letter folds with a character beyond ASCII but k and s, which are left out),
    // which every hit holds.
    std::optional<TAsciiCaselessScan> CaselessPart;
    std::size_t CharactersBeforePart = 0;  // in the query, before the part's first place
    // What the decoded text of a page without '&' must hold for a hit in its stripped text; none
    // when the query has no part that stripping keeps unchanged.
    std::optional<TLiteralScan> StripAnchor;
    // The same for a plain query in any case: a part that stripping keeps and only ASCII letters
    // in either case can match.
    std::optional<TAsciiCaselessScan> CaselessStripAnchor;
    // The last run, kept for the next one over the same text: from Searched on, the first hit
    // starts at Data's offsets (Result >= 0) or there is none (Result == -1). A pattern whose
    // result depends on where the run starts (\G) keeps nothing.
    bool Reusable = false;
    const char* Text = nullptr;
    std::size_t Size = 0;
    std::size_t Searched = 0;
    int Result = 0;
    bool Valid = false;
};

}  // namespace

struct TPageMatcher::TImpl {
    TConstantLookup ConstantText;
    bool UseJit = true;

    TQuerySet Set;
    std::vector<TPattern> Patterns;
    pcre2_match_context* MatchContext = nullptr;
    pcre2_jit_stack* JitStack = nullptr;
    // The bounds of the current page; the match context's callout data.
    TWorkGuard Guard;
    int CaptureCount = 0;
    int LastQuery = 0;
    std::vector<std::ptrdiff_t> MatchVector;
    bool PatternValid = false;
    // Every pattern has a strip anchor, so a page that holds none of them cannot match.
    bool AnchorsDecide = false;
    // The bytes of the strip anchors.
    std::array<bool, 256> AnchorBytes{};
    // The last CompileQueries's refusal (CompileErrorMessage, CompileErrorOffset,
    // CompileErrorQuery).
    std::string ErrorMessage;
    int ErrorOffset = -1;
    int ErrorQuery = -1;

    std::string Constant(std::string_view name) const {
        return ConstantText ? ConstantText(name) : std::string(name);
    }

    void Release() {
        PatternValid = false;
        AnchorsDecide = false;
        Patterns.clear();
        CaptureCount = 0;
        LastQuery = 0;
        MatchVector = {};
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
        pcre2_set_callout(MatchContext, GuardCallout, &Guard);
        JitStack = UseJit ? pcre2_jit_stack_create(JitStackStart, JitStackMax, nullptr) : nullptr;
        if (JitStack != nullptr) {
            pcre2_jit_stack_assign(MatchContext, nullptr, JitStack);
        }
        return true;
    }

    // Compiles pattern with options; on failure sets the refusal and returns nullptr.
    pcre2_code* Compile(const std::string& pattern, std::uint32_t options, std::string_view query,
                        bool isRegex, int index) {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        pcre2_code* code =
            pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options,
                          &errorCode, &errorOffset, nullptr);
        if (code == nullptr) {
            ErrorMessage = ErrorText(errorCode);
            ErrorQuery = index;
            if (isRegex) {
                ErrorOffset = CharacterCount(query.substr(0, std::min(errorOffset, query.size())));
            }
            ErrorOffsetInPattern = errorOffset;
        }
        return code;
    }
    std::size_t ErrorOffsetInPattern = 0;

    // text as PCRE2 may run over it without a check: itself when known to be or found valid
    // UTF-8, else SameLengthUtf8 of it in scratch.
    static std::string_view Checked(std::string_view text, bool knownValid, std::string& scratch) {
        if (knownValid || IsStrictUtf8(text)) {
            return text;
        }
        scratch = SameLengthUtf8(text);
        return scratch;
    }

    // The outcome of one test of the whole of text; knownValid: text is valid UTF-8.
    TMatchOutcome Match(std::string_view text, bool knownValid) {
        std::string scratch;
        bool checked = false;
        Guard.Start(text.size());
        for (TPattern& pattern : Patterns) {
            if (Guard.StopRequested()) {
                return {TMatchResult::Stopped, MatchStoppedError};
            }
            if (pattern.Literal) {
                if (!pattern.Literal->FoundIn(text)) {
                    continue;
                }
                if (pattern.LiteralDecides) {
                    return {TMatchResult::Hit, 0};
                }
            }
            // A hit holds the part, so none starts before the part's first place less the bytes
            // (at most four a character) of what comes before the part in the query.
            std::size_t start = 0;
            if (pattern.CaselessPart) {
                const std::size_t part = pattern.CaselessPart->FindIn(text);
                if (part == std::string_view::npos) {
                    continue;
                }
                start = part > pattern.CharactersBeforePart * 4
                            ? part - pattern.CharactersBeforePart * 4
                            : 0;
            }
            if (!checked) {
                text = Checked(text, knownValid, scratch);
                checked = true;
            }
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
                --start;
            }
            const int result = Run(pattern, text, start);
            if (result >= 0) {
                return {TMatchResult::Hit, 0};
            }
            if (result == RunStopped) {
                return {TMatchResult::Stopped, MatchStoppedError};
            }
            if (result != PCRE2_ERROR_NOMATCH) {
                return {TMatchResult::Error, ClassicErrorNumber(result)};
            }
        }
        return {TMatchResult::NoHit, 0};
    }

    // PCRE2's result for one run of pattern over subject (valid UTF-8) from startOffset, in its
    // match data.
    int Run(TPattern& pattern, std::string_view subject, std::size_t startOffset) {
        pattern.Valid = false;
        const PCRE2_SPTR data = SubjectOf(subject);
        Guard.Interpreted = !pattern.Jitted;
        int result = pcre2_match(pattern.Code.get(), data, subject.size(), startOffset,
                                 (pattern.Jitted ? 0 : PCRE2_NO_JIT) | PCRE2_NO_UTF_CHECK,
                                 pattern.Data.get(), MatchContext);
        if (result == PCRE2_ERROR_JIT_STACKLIMIT) {
            Guard.Interpreted = true;
            result =
                pcre2_match(pattern.Code.get(), data, subject.size(), startOffset,
                            PCRE2_NO_JIT | PCRE2_NO_UTF_CHECK, pattern.Data.get(), MatchContext);
        }
        return result;
    }

    // The text the walk of ExecPattern runs over, and what PCRE2 runs over in its place: the
    // text itself, or SameLengthUtf8 of it in WalkCopy.
    const char* WalkText = nullptr;
    std::size_t WalkSize = 0;
    std::string_view WalkSubject;
    std::string WalkCopy;

    // The first hit of pattern in subject from startOffset on: PCRE2's result, the match data
    // holding its offsets. Reuses the last run over the same subject when it still tells.
    int FirstHit(TPattern& pattern, std::string_view subject, std::size_t startOffset) {
        // A run from the start is a new walk, perhaps over a new text in the same buffer.
        if (startOffset > 0 && pattern.Valid && pattern.Text == subject.data() &&
            pattern.Size == subject.size() && startOffset >= pattern.Searched) {
            if (pattern.Result == PCRE2_ERROR_NOMATCH) {
                return pattern.Result;
            }
            if (pattern.Result >= 0 &&
                startOffset <= pcre2_get_ovector_pointer(pattern.Data.get())[0]) {
                return pattern.Result;
            }
        }
        const int result = Run(pattern, subject, startOffset);
        if (pattern.Reusable && (result >= 0 || result == PCRE2_ERROR_NOMATCH)) {
            pattern.Valid = true;
            pattern.Text = subject.data();
            pattern.Size = subject.size();
            pattern.Searched = startOffset;
            pattern.Result = result;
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
    TQuerySet set;
    set.Queries.emplace_back(query);
    set.IsRegex = isRegex;
    return CompileQueries(set);
}

std::optional<std::string> TPageMatcher::CompileQueries(const TQuerySet& set) {
    Impl->Release();
    Impl->Set = set;
    Impl->ErrorMessage.clear();
    Impl->ErrorOffset = -1;
    Impl->ErrorQuery = -1;

    std::vector<TPattern> patterns;
    Impl->AnchorBytes = {};
    // A regular expression runs with a callout before each of its items (GuardCallout); a plain
    // query's pattern does one scan's work wherever it starts, and runs without.
    const std::uint32_t options = UnicodeOptions | (set.MatchCase ? 0 : PCRE2_CASELESS) |
                                  (set.IsRegex ? PCRE2_AUTO_CALLOUT : 0);
    for (std::size_t index = 0; index < set.Queries.size(); ++index) {
        const std::string& query = set.Queries[index];
        const std::string pattern = set.IsRegex || query.empty() ? query : QuotedPattern(query);
        if (pattern.empty() || IsEmptyQuoting(pattern)) {
            continue;
        }
        const int queryIndex = static_cast<int>(index);
        pcre2_code* code = Impl->Compile(pattern, options, query, set.IsRegex, queryIndex);
        if (code != nullptr && set.WholeWords) {
            pcre2_code_free(code);
            code =
                Impl->Compile(WholeWordPattern(pattern), options, query, set.IsRegex, queryIndex);
            if (code == nullptr) {
                // A pattern that the wrapping breaks (one ending in an extended-syntax comment):
                // PCRE2 wraps it itself, in word boundaries.
                Impl->ErrorMessage.clear();
                Impl->ErrorOffset = -1;
                Impl->ErrorQuery = -1;
                pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
                if (context != nullptr) {
                    pcre2_set_compile_extra_options(context, PCRE2_EXTRA_MATCH_WORD);
                    int errorCode = 0;
                    PCRE2_SIZE errorOffset = 0;
                    code =
                        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                      options, &errorCode, &errorOffset, context);
                    pcre2_compile_context_free(context);
                }
            }
        }
        if (code == nullptr) {
            const std::size_t errorOffset = Impl->ErrorOffsetInPattern;
            const std::string message =
                Impl->ErrorMessage.empty() ? std::string("out of memory") : Impl->ErrorMessage;
            Impl->ErrorMessage = message;
            Impl->ErrorQuery = queryIndex;
            return Impl->Constant("REGEXP_ERROR") + std::to_string(errorOffset) + "), " + message +
                   "!";
        }
        TPattern compiled;
        compiled.Query = queryIndex;
        compiled.Code.reset(code);
        std::uint32_t captureCount = 0;
        pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captureCount);
        compiled.CaptureCount = static_cast<int>(captureCount);
        compiled.Data.reset(pcre2_match_data_create_from_pattern(code, nullptr));
        if (compiled.Data == nullptr) {
            return std::nullopt;
        }
        compiled.Jitted = Impl->UseJit && pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
        compiled.Reusable = query.find("\\G") == std::string::npos || !set.IsRegex;
        if (!set.IsRegex && !set.MatchCase) {
            if (const std::string part = CaselessAsciiPart(query); !part.empty()) {
                compiled.CaselessPart.emplace(part);
                compiled.CharactersBeforePart =
                    static_cast<std::size_t>(CharacterCount(query.substr(0, query.find(part))));
            }
            const std::string kept = CaselessAsciiPart(LiteralPartKeptByStripping(query));
            if (!kept.empty()) {
                compiled.CaselessStripAnchor.emplace(kept);
                for (const char c : kept) {
                    Impl->AnchorBytes[static_cast<unsigned char>(std::tolower(c))] = true;
                    Impl->AnchorBytes[static_cast<unsigned char>(std::toupper(c))] = true;
                }
            }
        }
        if (!set.IsRegex && set.MatchCase) {
            compiled.Literal.emplace(query);
            compiled.LiteralDecides = !set.WholeWords;
            if (const std::string part = LiteralPartKeptByStripping(query); !part.empty()) {
                compiled.StripAnchor.emplace(part);
            }
        }
        patterns.push_back(std::move(compiled));
    }
    if (patterns.empty() || !Impl->EnsureMatchContext()) {
        return std::nullopt;
    }
    Impl->Patterns = std::move(patterns);
    Impl->AnchorsDecide =
        std::all_of(Impl->Patterns.begin(), Impl->Patterns.end(), [](const TPattern& pattern) {
            return pattern.StripAnchor.has_value() || pattern.CaselessStripAnchor.has_value();
        });
    for (const TPattern& pattern : Impl->Patterns) {
        if (pattern.StripAnchor) {
            for (const char c : pattern.StripAnchor->Needle()) {
                Impl->AnchorBytes[static_cast<unsigned char>(c)] = true;
            }
        }
    }
    for (const TPattern& pattern : Impl->Patterns) {
        Impl->CaptureCount = std::max(Impl->CaptureCount, pattern.CaptureCount);
    }
    Impl->MatchVector.assign(2 * (Impl->CaptureCount + 1), -1);
    Impl->PatternValid = true;
    return std::nullopt;
}

const TQuerySet& TPageMatcher::Queries() const {
    return Impl->Set;
}

TMatchResult TPageMatcher::MatchPage(std::string_view text, const TAppendMessage& appendMessage,
                                     std::string_view pageName) {
    if (!Impl->PatternValid) {
        return TMatchResult::NoHit;
    }
    const TMatchOutcome outcome = Impl->Match(text, false);
    if (outcome.Result == TMatchResult::Error && appendMessage) {
        appendMessage(MatchErrorMessage(outcome.ErrorNumber, pageName));
    }
    return outcome.Result;
}

std::string TPageMatcher::MatchErrorMessage(int errorNumber, std::string_view pageName) const {
    return MatchErrorText(Impl->ConstantText, errorNumber, pageName);
}

void TPageMatcher::SetStopFlag(const std::atomic<bool>* stop) {
    Impl->Guard.Stop = stop;
}

bool IsMatchLimitError(int errorNumber) {
    return errorNumber == -8 || errorNumber == -21 || errorNumber == -27;
}

std::string MatchErrorText(const TConstantLookup& constantText, int errorNumber,
                           std::string_view pageName) {
    const auto constant = [&constantText](std::string_view name) {
        return constantText ? constantText(name) : std::string(name);
    };
    if (IsMatchLimitError(errorNumber)) {
        return constant("REGEXP_LIMIT") + std::string(pageName);
    }
    return constant("REGEXP_FERROR") + std::to_string(errorNumber);
}

std::string TPageMatcher::SearchedText(std::string_view page, std::string_view contentType) const {
    std::string storage;
    const std::string_view text =
        SearchedPageText(page, contentType, DefaultCharset, StripTagsForSearch, storage);
    if (text.data() != storage.data()) {
        return std::string(text);
    }
    return storage;
}

TMatchResult TPageMatcher::TestPage(std::string_view page, const TAppendMessage& appendMessage,
                                    std::string_view contentType, std::string_view pageName) {
    const TMatchOutcome outcome = TestOutcome(page, contentType);
    if (outcome.Result == TMatchResult::Error && appendMessage) {
        appendMessage(MatchErrorMessage(outcome.ErrorNumber, pageName));
    }
    return outcome.Result;
}

TMatchOutcome TPageMatcher::TestOutcome(std::string_view page, std::string_view contentType) {
    if (!Impl->PatternValid) {
        return {};
    }
    return TestKnowingCharsetNeed(page, PageNeedsCharset(page), contentType);
}

TMatchOutcome TPageMatcher::TestOutcome(std::string_view page,
                                        const std::function<std::string()>& contentTypeOf) {
    if (!Impl->PatternValid) {
        return {};
    }
    const bool needsCharset = PageNeedsCharset(page);
    return TestKnowingCharsetNeed(page, needsCharset,
                                  needsCharset && contentTypeOf ? contentTypeOf() : std::string());
}

TMatchOutcome TPageMatcher::TestKnowingCharsetNeed(std::string_view page, bool needsCharset,
                                                   std::string_view contentType) {
    std::string decoded;
    const std::string_view text = SearchedPageTextKnowingCharsetNeed(
        page, needsCharset, contentType, DefaultCharset, false, decoded);
    // The searched text is valid UTF-8.
    if (!StripTagsForSearch) {
        return Impl->Match(text, true);
    }
    // Stripping only takes away, joins text across markup and separates words with a blank, but
    // for what character references make: a page that holds no query's anchor, neither as it
    // stands nor across markup, and no reference that makes a byte of one, cannot hold a hit.
    // (A zero byte, which stripping drops, could join an anchor too: such a page is stripped.)
    // A page that needs no charset is its own text and holds no zero byte.
    if (Impl->AnchorsDecide && (!needsCharset || text.find('\0') == std::string_view::npos)) {
        const auto holdsAnchor = [&](const TPattern& pattern) {
            if (pattern.StripAnchor) {
                return pattern.StripAnchor->FoundIn(text) ||
                       MayJoinAcrossMarkup(text, pattern.StripAnchor->Needle(), false);
            }
            return pattern.CaselessStripAnchor->FoundIn(text) ||
                   MayJoinAcrossMarkup(text, pattern.CaselessStripAnchor->Needle(), true);
        };
        if (std::none_of(Impl->Patterns.begin(), Impl->Patterns.end(), holdsAnchor) &&
            !ReferencesMayMake(text, Impl->AnchorBytes)) {
            return {};
        }
    }
    return Impl->Match(PreparePageText(text), true);
}

int TPageMatcher::ExecPattern(std::string_view text, std::size_t startOffset) {
    if (!Impl->PatternValid) {
        return -1;
    }
    std::fill(Impl->MatchVector.begin(), Impl->MatchVector.end(), -1);
    if (startOffset == 0 || Impl->WalkText != text.data() || Impl->WalkSize != text.size()) {
        Impl->Guard.Start(text.size());
        Impl->WalkText = text.data();
        Impl->WalkSize = text.size();
        Impl->WalkSubject = TImpl::Checked(text, false, Impl->WalkCopy);
    }
    if (startOffset > text.size()) {
        return ClassicErrorNumber(PCRE2_ERROR_BADOFFSET);
    }
    // PCRE2 may only start at a character: an offset inside one means the character after it.
    const std::string_view subject = Impl->WalkSubject;
    while (startOffset < subject.size() &&
           (static_cast<unsigned char>(subject[startOffset]) & 0xC0) == 0x80) {
        ++startOffset;
    }
    TPattern* first = nullptr;
    int firstResult = -1;
    for (TPattern& pattern : Impl->Patterns) {
        const int result = Impl->FirstHit(pattern, Impl->WalkSubject, startOffset);
        if (result == PCRE2_ERROR_NOMATCH) {
            continue;
        }
        if (result < 0) {
            return ClassicErrorNumber(result);
        }
        if (first == nullptr || pcre2_get_ovector_pointer(pattern.Data.get())[0] <
                                    pcre2_get_ovector_pointer(first->Data.get())[0]) {
            first = &pattern;
            firstResult = result;
        }
    }
    if (first == nullptr) {
        return -1;
    }
    Impl->LastQuery = first->Query;
    // The match data holds CaptureCount + 1 pairs, so PCRE2 never reports 0 (too small).
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(first->Data.get());
    for (int i = 0; i < 2 * firstResult; ++i) {
        Impl->MatchVector[i] =
            offsets[i] == PCRE2_UNSET ? -1 : static_cast<std::ptrdiff_t>(offsets[i]);
    }
    return firstResult;
}

int TPageMatcher::LastQuery() const {
    return Impl->LastQuery;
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

int TPageMatcher::CompileErrorQuery() const {
    return Impl->ErrorQuery;
}

int TPageMatcher::CaptureCount() const {
    return Impl->CaptureCount;
}

const std::vector<std::ptrdiff_t>& TPageMatcher::MatchVector() const {
    return Impl->MatchVector;
}

namespace {

bool ReferencesMayMake(std::string_view text, const std::array<bool, 256>& bytes) {
    std::string decoded;
    for (std::size_t at = text.find('&'); at != std::string_view::npos;
         at = text.find('&', at + 1)) {
        if (DecodeTextReferenceAt(text, at + 1, decoded) > 0 &&
            std::any_of(decoded.begin(), decoded.end(),
                        [&bytes](char c) { return bytes[static_cast<unsigned char>(c)]; })) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string LiteralPartKeptByStripping(std::string_view literal) {
    // Bytes that PreparePageText writes for markup, entities and separations, or drops.
    constexpr std::string_view Made = {" <>&\"[]\t\n\f\r\0", 12};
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
