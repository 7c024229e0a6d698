#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/text/QuerySet.h"
#include "search/text/ReaderText.h"

// Outcome of testing one page's text against the query. Error counts as NoHit for the callers
// (the page is not listed); it has already been reported on the message list. Stopped: a stop
// request (TPageMatcher::SetStopFlag) cut the test short; the page is not listed and nothing is
// reported.
enum class TMatchResult { Hit, NoHit, Error, Stopped };

// The error number of a run that a stop request cut short (see TPageMatcher).
inline constexpr int MatchStoppedError = -37;

// Returns the text of the named interface constant in the language in force. The matcher asks
// for "REGEXP_ERROR", "REGEXP_FERROR" and "REGEXP_LIMIT" each time it composes a message, never
// caching a text.
using TConstantLookup = std::function<std::string(std::string_view name)>;

// Appends one line to the message list.
using TAppendMessage = std::function<void(const std::string& line)>;

// Whether errorNumber (see TPageMatcher) says that a run needed more work than a page may take:
// the match limit or the page's work time (-8), the depth or backtracking memory limit (-21), the
// JIT stack limit (-27).
bool IsMatchLimitError(int errorNumber);

// The message line for a run over the page named pageName that ended with errorNumber: for a
// limit error (IsMatchLimitError) the "REGEXP_LIMIT" text followed by pageName, for any other
// the "REGEXP_FERROR" text followed by the number. An empty lookup yields the constant's name.
std::string MatchErrorText(const TConstantLookup& constantText, int errorNumber,
                           std::string_view pageName);

// The outcome of testing one page without its message: the result, and for Error the error number
// (see TPageMatcher).
struct TMatchOutcome {
    TMatchResult Result = TMatchResult::NoHit;
    int ErrorNumber = 0;
};

// The compiled queries of the current search (a TQuerySet), their capture counts and the match
// vector of the last run.
//
// Each query is compiled as an 8-bit PCRE2 pattern in UTF and UCP mode: the query is UTF-8, the
// searched text is UTF-8 (SearchedText decodes the page first), and \w, \b, \d, '.' and letter
// case work on Unicode characters. An invalid UTF-8 sequence in a text never stops a match: each
// of its bytes reads as the control character SUB (SameLengthUtf8), so offsets stay the text's.
// Without MatchCase the pattern is caseless (Unicode's simple case folding); with WholeWords it is
// wrapped in lookarounds so that no word character stands right before or after a hit. A plain
// query matches exactly its own text. No other option is set (no multi-line, no extended syntax);
// the default character tables. JIT compilation is used when available; every result is the
// interpreter's, except that the JIT counts towards the match limit in its own way.
//
// Every run of a pattern is bounded, so no pattern can hang the program or exhaust its memory:
// at most 10,000,000 internal match steps from each place a run tries (the match limit), a
// backtracking depth of 10,000,000 and 64 MiB of backtracking memory in the interpreter, and a JIT
// stack of at most 8 MiB. A run that needs a larger JIT stack is repeated with the interpreter.
// The limits of PCRE2 hold for one starting place; the work over a whole page is bounded by time:
// the runs of regular expressions over one page (one MatchPage or TestPage, or one walk of
// ExecPattern from offset 0 over one text) end after 0.5 s plus 0.25 s for each whole MiB of the
// text (four times as long for runs of the interpreter), which real queries are far from needing. A
// stop request (SetStopFlag) ends a run of a regular expression after at most one item of it has
// scanned the text once. A run that reaches a limit ends with an error number (below) instead of a
// result.
//
// Error numbers follow the classic PCRE numbering where one exists: -8 match limit or the page's
// work time, -21 depth or backtracking memory limit, -27 JIT stack limit, -6 out of memory, -24
// bad start offset, -37 (MatchStoppedError) stopped; any other error keeps its PCRE2 number.
//
// A plain query that matches case is compiled all the same (ExecPattern walks its hits), but
// MatchPage and TestPage look for it with a literal scan (TLiteralScan) instead of running the
// pattern when whole words are not asked for: a quoted text never reaches a limit, so the
// results are the pattern's.
//
// Not thread-safe: one thread at a time uses a matcher (the owner's thread; for the session's
// matcher the main thread). Separate matchers may run on separate threads at once, each
// compiling the same queries: nothing is shared between them but PCRE2's constant tables. Copying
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

    // Replaces the patterns by those of the queries of set, each taken exactly as typed (not
    // trimmed). A plain query matches exactly its own text, whatever it contains ("\E" included).
    // An empty query, and a regular expression that is "\Q" directly followed by "\E" in any
    // letter case, give no pattern and no error; when no query gives one, there is no pattern.
    // Returns an error text only when PCRE2 refuses a query (the first one it refuses): the
    // "REGEXP_ERROR" text, the error offset in decimal, "), ", PCRE2's message and "!"; there
    // is then no pattern at all (CompileErrorQuery says which query). Afterwards PatternValid()
    // tells whether pages can be tested.
    std::optional<std::string> CompileQueries(const TQuerySet& set);
    // CompileQueries of the one query, matching case, hits anywhere.
    std::optional<std::string> CompilePattern(std::string_view query, bool isRegex);
    // The set of the last CompileQueries.
    const TQuerySet& Queries() const;

    // Runs the pattern once over the whole of text (zero bytes included) from offset 0: Hit or
    // NoHit.
    // When the run ends with an error (a limit reached), calls appendMessage once with
    // MatchErrorMessage(error number, pageName) and returns Error; a stop returns Stopped and
    // reports nothing. Without a valid pattern returns NoHit and reports nothing (callers test
    // PatternValid() first). Does not change MatchVector().
    TMatchResult MatchPage(std::string_view text, const TAppendMessage& appendMessage,
                           std::string_view pageName = {});

    // The searched text of a page (a whole buffer as read or received, with the Content-Type it
    // came with, empty when unknown): SearchedPageText with DefaultCharset and
    // StripTagsForSearch, as a string of its own.
    std::string SearchedText(std::string_view page, std::string_view contentType = {}) const;

    // MatchPage over the searched text of page. Decodes and prepares the page at most once and
    // does not copy it when it is already its own text.
    TMatchResult TestPage(std::string_view page, const TAppendMessage& appendMessage,
                          std::string_view contentType = {}, std::string_view pageName = {});

    // TestPage without the message: an Error outcome carries the error number instead. Looks up
    // no constant, so a matcher owned by a worker thread may test pages there.
    TMatchOutcome TestOutcome(std::string_view page, std::string_view contentType = {});
    // TestOutcome of a page whose Content-Type is kept apart from it: contentTypeOf is called (at
    // most once) only when the page's charset matters (PageNeedsCharset); any other page is
    // tested without a Content-Type, as the bytes alone say what it reads. The page is scanned
    // for that once.
    TMatchOutcome TestOutcome(std::string_view page,
                              const std::function<std::string()>& contentTypeOf);
    // The line MatchPage and TestPage report for errorNumber over the page named pageName:
    // MatchErrorText with this matcher's lookup. Looks the constant up (on the thread the lookup
    // belongs to).
    std::string MatchErrorMessage(int errorNumber, std::string_view pageName) const;

    // Runs of regular expressions look at *stop (nullptr: none) while they work and end with
    // Stopped (MatchStoppedError from ExecPattern) once it is true. stop must outlive its use
    // here; it may be set from any thread.
    void SetStopFlag(const std::atomic<bool>* stop);

    // Runs the patterns over the whole of text (zero bytes included) from startOffset (0-based,
    // in bytes; inside a character it means the next one) on, and fills MatchVector() with the hit
    // that starts first (of two that start at the same place, the earlier query's); LastQuery()
    // tells whose.
    // Returns the number of substrings set (1 + the number of the last capture group that took
    // part), -1 when there is no further match, or another negative error number (see above). A
    // match may be empty (start == end, even at startOffset): a caller that walks all matches
    // must move on by itself, to the next character. Without a valid pattern returns -1. A run
    // over the text of the previous run, from further on, reuses the hits found then where they
    // still come first; a run from offset 0 starts afresh, so a walk over a new text in the same
    // buffer starts there.
    int ExecPattern(std::string_view text, std::size_t startOffset);
    // The index in Queries().Queries of the query whose hit the last ExecPattern returned; 0
    // before any.
    int LastQuery() const;

    // Frees the pattern and the match vector; PatternValid() becomes false.
    void ReleasePattern();

    // True when a pattern is compiled and its match vector exists; only then is a page tested.
    bool PatternValid() const;
    // PCRE2's own message (in English) for the query the last CompileQueries refused; empty
    // when that call refused nothing.
    const std::string& CompileErrorMessage() const;
    // Where compiling the query of the last refused CompileQueries failed: a position in the
    // query as typed, counted in characters (a UTF-8 sequence counts one, so does every other
    // byte). -1 when that call refused nothing, or for a plain query, whose pattern is not the
    // query.
    int CompileErrorOffset() const;
    // The index in the set's Queries of the query the last CompileQueries refused; -1 when it
    // refused nothing.
    int CompileErrorQuery() const;
    // The most capture groups of any query's pattern; 0 without a pattern.
    int CaptureCount() const;
    // Offsets set by the last ExecPattern, 2 × (CaptureCount() + 1) entries: entries 2i and 2i+1
    // are the start and end byte offsets of substring i (0: the whole match, i > 0: capture group
    // i of the query LastQuery()), -1 for a group that took no part or lies beyond the returned
    // count. Empty without a pattern. The reference stays valid until the next CompileQueries or
    // ReleasePattern.
    const std::vector<std::ptrdiff_t>& MatchVector() const;

    // Whether pages are searched after PreparePageText; set by the search start and left
    // unchanged until the next one. Initially false.
    bool StripTagsForSearch = false;
    // The charset of a page whose Content-Type, byte order mark, meta tag and bytes say none
    // (the default encoding setting).
    std::string DefaultCharset = "windows-1252";

  private:
    // TestOutcome of a page of which PageNeedsCharset is needsCharset.
    TMatchOutcome TestKnowingCharsetNeed(std::string_view page, bool needsCharset,
                                         std::string_view contentType);

    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};

// The longest part of the plain query literal that PreparePageText of a text without '&' or zero
// bytes can only have taken from the text's own characters: every occurrence of literal in
// PreparePageText(text) has these bytes in text in the same order, as they stand or with markup
// between them (MayJoinAcrossMarkup). A part holds none of the bytes the preparation makes or
// drops (HTML's white space, '<', '>', '&', '"', '[', ']', zero byte) and is no piece of the words
// an entity becomes ("Copyright", "Registered", "Trademark"). Empty when literal has no such
// part. Pure and thread-safe.
std::string LiteralPartKeptByStripping(std::string_view literal);

// text escaped for the results page: space to "&nbsp;", '"' to "&quot;", '<' to "&lt;", '>' to
// "&gt;"; every other byte, '&' included, unchanged. Pure and thread-safe.
std::string EncodeHtmlText(std::string_view text);
