#pragma once

// The results list written to a file: every listed page with its mark and its hits, as HTML, JSON
// or CSV.

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/text/SearchText.h"

// One hit of a page as exported: the hit's own text and the context the results page shows
// around it.
struct TExportHit {
    std::string Query;        // the text of the query the hit answers, as typed
    std::string Text;         // the hit (the whole match)
    std::string Before;       // the context before it, starting with CutMark when cut short
    std::string After;        // the context after it, ending with CutMark when cut short
    bool MoreBefore = false;  // the page's text goes on before Before by whole words
    bool MoreAfter = false;   // and after After

    bool operator==(const TExportHit&) const = default;
};

// One entry of the results list.
struct TExportedPage {
    std::string Address;
    bool Marked = false;
    std::vector<TExportHit> Hits;  // empty for a page listed because no query matches in it
};

enum class TExportFormat { Html, Json, Csv };

// Every hit of matcher's queries in the searched text of page (decoded by contentType, may be
// empty), in text order, found and cut as the results page finds and cuts them: each search from
// the end of the previous hit, wordsBefore and wordsAfter whole words of context (HitContextOf).
// Match errors and the hit limit are reported through appendMessage as the results page reports
// them (address names the page). Empty without a valid pattern. Runs the matcher (its
// MatchVector changes); the matcher's thread only.
std::vector<TExportHit> ExportHitsOf(std::string_view page, std::string_view contentType,
                                     TPageMatcher& matcher, int wordsBefore, int wordsAfter,
                                     const TConstantLookup& constantText,
                                     const TAppendMessage& appendMessage, std::string_view address);

// The hit in its context as one line, as the results page shows it: "... " before and " ..."
// after where the text goes on by whole words, the cut marks where a word is cut short.
std::string ShownHitText(const TExportHit& hit);

// The format a file name's extension asks for (".html", ".htm", ".json", ".csv", any letter
// case); nullopt for any other name.
std::optional<TExportFormat> ExportFormatOfName(const QString& path);

// The file extension written for format, without the dot.
QString ExtensionOf(TExportFormat format);

// The export files, UTF-8 throughout; bytes of the pages that are no valid UTF-8 become U+FFFD.
//
// JSON: an array of {"address", "marked", "hits": [{"query", "text", "before", "after",
// "context"}]}, "text", "before" and "after" as the command line's --json gives them and "context"
// the ShownHitText.
std::string JsonExportOf(const std::vector<TExportedPage>& pages);
// CSV (RFC 4180, CR LF line ends): the header "address,marked,query,hit", then one record per
// hit (hit being its ShownHitText), and one record with empty query and hit for a page without
// hits; marked is 1 or 0. A field holding a comma, a quote or a line break is quoted, its quotes
// doubled.
std::string CsvExportOf(const std::vector<TExportedPage>& pages);
// HTML: a self-contained page (no script, no outside resource) titled title, one section per
// page: the address (a link only for an http or https address), a disabled check box showing the
// mark, and a numbered list of the hits in their context, the hit in bold, each with its query in
// brackets when queryCount is more than one. Every text is escaped.
std::string HtmlExportOf(const std::vector<TExportedPage>& pages, const std::string& title,
                         std::size_t queryCount);
