#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Outcome of testing one page's text against the query. Error counts as NoHit for the callers
// (the page is not listed); it has already been reported on the message list.
enum class TMatchResult { Hit, NoHit, Error };

// Returns the text of the named interface constant in the language in force. The matcher asks
// for "REGEXP_ERROR" and "REGEXP_FERROR" each time it composes a message, never caching a text.
using TConstantLookup = std::function<std::string(std::string_view name)>;

// Appends one line to the message list.
using TAppendMessage = std::function<void(const std::string& line)>;

// The outcome of testing one page without its message: the result, and for Error the error number
// (see TPageMatcher).
struct TMatchOutcome {
    TMatchResult Result = TMatchResult::NoHit;
    int ErrorNumber = 0;
};

// The compiled query of the current search, its capture count and its match vector.
//
// Patterns are 8-bit PCRE2 patterns compiled with no options (case-sensitive, no multi-line, no
// extended syntax, no UTF: page bytes are matched as they stand) and the default character
// tables. JIT compilation is used when available; every result is the interpreter's, except that
// the JIT counts towards the match limit in its own way.
//
// Every run of the pattern is bounded, so no pattern can hang the program or exhaust its memory:
// at most 10,000,000 internal match steps (the match limit), a backtracking depth of 10,000,000
// and 64 MiB of backtracking memory in the interpreter, and a JIT stack of at most 8 MiB. A run
// that needs a larger JIT stack is repeated with the interpreter. A run that reaches a limit ends
// with an error number (below) instead of a result.
//
// Error numbers follow the classic PCRE numbering where one exists: -8 match limit, -21 depth or
// backtracking memory limit, -27 JIT stack limit, -6 out of memory, -24 bad start offset; any
// other error keeps its PCRE2 number.
//
// A plain query is compiled all the same (ExecPattern walks its hits), but MatchPage and TestPage
// look for it with a literal scan (TLiteralScan) instead of running the pattern: a quoted text
// never reaches a limit, so the results are the pattern's. With tag stripping on, a page whose raw
// bytes cannot hold the query after PreparePageText (LiteralPartKeptByStripping) is rejected
// before it is prepared.
//
// Not thread-safe: one thread at a time uses a matcher (the owner's thread; for the session's
// matcher the main thread). Separate matchers may run on separate threads at once, each
// compiling the same query: nothing is shared between them but PCRE2's constant tables. Copying
// is not allowed.
class TPageMatcher {
  public:
    // constantText is kept for the matcher's lifetime; an empty lookup yields the constant's
    // name. useJit false runs every match with the interpreter (for comparison only; the results
    // are the same).
    explicit TPageMatcher(TConstantLookup constantText, bool useJit = true);
    // Releases the pattern (ReleasePattern).
    ~TPageMatcher();
    TPageMatcher(const TPageMatcher&) = delete;
    TPageMatcher& operator=(const TPageMatcher&) = delete;

    // Replaces the pattern by the one of query, taken exactly as typed (not trimmed). A plain
    // query (isRegex false) matches exactly its own bytes, whatever it contains ("\E" included).
    // An empty query, and a regular expression that is "\Q" directly followed by "\E" in any
    // letter case, leave no pattern and no error. Returns an error text only when PCRE2 refuses
    // the pattern: the "REGEXP_ERROR" text, the error offset in decimal, "), ", PCRE2's message
    // and " !"; there is then no pattern either. Afterwards PatternValid() tells whether pages can
    // be tested.
    std::optional<std::string> CompilePattern(std::string_view query, bool isRegex);

    // Runs the pattern once over the whole of text (zero bytes included) from offset 0: Hit or
    // NoHit.
    // When the run ends with an error (a limit reached), calls appendMessage once with the
    // "REGEXP_FERROR" text followed by the error number and returns Error. Without a valid
    // pattern returns NoHit and reports nothing (callers test PatternValid() first). Does not
    // change MatchVector().
    TMatchResult MatchPage(std::string_view text, const TAppendMessage& appendMessage);

    // The searched text of a page (a whole buffer as read or received): PreparePageText(page)
    // when StripTagsForSearch, otherwise a copy of the whole page, zero bytes included.
    std::string SearchedText(std::string_view page) const;

    // MatchPage over the searched text of page. Prepares the page at most once and does not copy
    // it when StripTagsForSearch is false.
    TMatchResult TestPage(std::string_view page, const TAppendMessage& appendMessage);

    // TestPage without the message: an Error outcome carries the error number instead. Looks up
    // no constant, so a matcher owned by a worker thread may test pages there.
    TMatchOutcome TestOutcome(std::string_view page);
    // The line MatchPage and TestPage report for errorNumber: the "REGEXP_FERROR" text followed
    // by the number. Looks the constant up (on the thread the lookup belongs to).
    std::string MatchErrorMessage(int errorNumber) const;

    // Runs the pattern over the whole of text (zero bytes included) from startOffset (0-based,
    // in bytes) on, and fills MatchVector(). Returns the number of substrings set (1 + the number
    // of the last capture group that took part), -1 when there is no further match, or another
    // negative error number (see above). A match may be empty (start == end, even at
    // startOffset): a caller that walks all matches must move on by itself. Without a valid
    // pattern returns -1.
    int ExecPattern(std::string_view text, std::size_t startOffset);

    // Frees the pattern and the match vector; PatternValid() becomes false.
    void ReleasePattern();

    // True when a pattern is compiled and its match vector exists; only then is a page tested.
    bool PatternValid() const;
    // PCRE2's own message (in English) for the pattern the last CompilePattern refused; empty
    // when that call refused nothing.
    const std::string& CompileErrorMessage() const;
    // Where compiling the query of the last refused CompilePattern failed: a position in the
    // query as typed, counted in characters (a UTF-8 sequence counts one, so does every other
    // byte). -1 when that call refused nothing, or for a plain query, whose pattern is not the
    // query.
    int CompileErrorOffset() const;
    // Number of capture groups of the pattern; 0 without a pattern.
    int CaptureCount() const;
    // Offsets set by the last ExecPattern, 2 × (CaptureCount() + 1) entries: entries 2i and 2i+1
    // are the start and end byte offsets of substring i (0: the whole match, i > 0: capture group
    // i), -1 for a group that took no part or lies beyond the returned count. Empty without a
    // pattern. The reference stays valid until the next CompilePattern or ReleasePattern.
    const std::vector<std::ptrdiff_t>& MatchVector() const;

    // Whether pages are searched after PreparePageText; set by the search start and left
    // unchanged until the next one. Initially false.
    bool StripTagsForSearch = false;

  private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The text of an HTML page as it is searched with tag stripping on, built in one forward pass:
// tags and comments (also unterminated ones, which run to the end) become one space; the entities
// lt, gt, amp, nbsp, quot, copy, reg, trade and the numeric forms #60, #62, #38, #34, #169, #174,
// #153 (with ';', letter case ignored) are decoded, copy/reg/trade to "[Copyright]",
// "[Registered]", "[Trademark]"; runs of spaces, tags and non-breaking spaces shrink to one space;
// line feeds and carriage returns are dropped without leaving a space; zero bytes are dropped;
// every other byte, tab and bytes >= 0x80 included, is kept. The result may be longer than page.
// Pure and thread-safe.
std::string PreparePageText(std::string_view page);

// The longest part of the plain query literal that PreparePageText can only have taken unchanged
// from the page: every occurrence of literal in PreparePageText(page) has these bytes in page in
// the same order, with nothing but dropped line feeds, carriage returns and zero bytes between
// them (TLiteralScan::FoundAcrossDroppedBytesIn). A part holds none of the bytes the preparation
// makes or drops (blank, '<', '>', '&', '"', '[', ']', line feed, carriage return, zero byte) and
// is no piece of the words an entity becomes ("Copyright", "Registered", "Trademark"). Empty
// when literal has no such part. Pure and thread-safe.
std::string LiteralPartKeptByStripping(std::string_view literal);

// text escaped for the results page: space to "&nbsp;", '"' to "&quot;", '<' to "&lt;", '>' to
// "&gt;"; every other byte, '&' included, unchanged. Pure and thread-safe.
std::string EncodeHtmlText(std::string_view text);
