#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "search/text/PageMatcher.h"

// How much context a results page shows and how the page's text was searched.
struct TResultsPageOptions {
    // Whole words of context shown before and after each hit, besides the rest of the word the
    // hit starts or ends in; a negative count shows no context on that side.
    int WordsBefore = 3;
    int WordsAfter = 3;
    // The page text is PreparePageText of the cached bytes (as the search tested it), otherwise
    // all the cached bytes, zero bytes included.
    bool StripTags = false;
    // The page was listed because no query matches in it: its results page says so instead of
    // listing hits.
    bool Without = false;
};

// The results page of one found page: the HTML text (UTF-8, and declared so) that lists every
// hit of matcher's patterns in the searched text of cachedPage (decoded by contentType, the
// Content-Type it was received with, and matcher.DefaultCharset), each with its context,
// numbered from 1 and, when the pattern has capture groups, one paragraph per substring labelled
// a, b, ... (after z: aa, ab, ...). When the matcher has several queries, each hit names the
// query it answers. With options.Without the page lists no hits and says that no query matches
// in it.
//
// entryText is the found page's address; it is written escaped, and as a link only when it is
// an http or https address. Hits are searched from the start of the text on, each search from
// the end of the previous hit; an empty hit is listed once and the next search starts one byte
// after it. A capture group that took no part shows its label only. Context is cut as
// HitContextOf cuts it, with CutMark where a word is cut short, so the page grows linearly with
// the text. A match error ends the list: MatchErrorText of the error number and entryText goes to
// appendMessage, and the page built so far is returned. At most MaxHitsPerPage
// hits are listed; when there are more, constantText("HITS_LIMIT") followed by entryText goes to
// appendMessage.
//
// Returns nullopt, and builds nothing, when matcher has no valid pattern or cachedPage is absent
// (the cached page could not be read): the caller then hides the results pane. Runs the matcher,
// which changes its MatchVector(); call it from the matcher's thread only.
std::optional<std::string> BuildResultsPage(std::string_view entryText,
                                            std::optional<std::string_view> cachedPage,
                                            std::string_view contentType, TPageMatcher& matcher,
                                            const TResultsPageOptions& options,
                                            const TConstantLookup& constantText,
                                            const TAppendMessage& appendMessage);

// The bytes of address's page file in the page cache under cacheDirPrefix, read whole; nullopt
// when the file is missing, cannot be read or is reached through a symbolic link below the
// cache directory. Creates nothing.
std::optional<std::string> ReadCachedPage(const std::string& cacheDirPrefix,
                                          const std::string& address);

// The Content-Type address's page was received with, from the record beside its page file in the
// page cache under cacheDirPrefix; empty without a record.
std::string CachedContentType(const std::string& cacheDirPrefix, const std::string& address);

// The results page file: "last_search.html" directly in cacheDirectory.
std::string ResultsPagePathOf(const std::string& cacheDirectory);

// Replaces the results page file in cacheDirectory with page, atomically. Returns false (the old
// file unchanged) when it cannot be written.
bool WriteResultsPage(const std::string& cacheDirectory, std::string_view page);
