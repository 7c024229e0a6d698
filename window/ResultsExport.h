#pragma once

// The results list written to a file: every listed page with its mark and its hits, as HTML, JSON
// or CSV.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "search/text/SearchText.h"

// One entry of the results list.
struct TExportedPage {
    std::string Address;
    bool Marked = false;
    std::vector<TPageHit> Hits;  // empty for a page listed because no query matches in it
};

enum class TExportFormat { Html, Json, Csv };

// The hit in its context as one line, as the results page shows it: "... " before and " ..."
// after where the text goes on by whole words, the cut marks where a word is cut short.
std::string ShownHitText(const TPageHit& hit);

// The format a file name's extension asks for (".html", ".htm", ".json", ".csv", any letter
// case); nullopt for any other name.
std::optional<TExportFormat> ExportFormatOfName(const QString& path);

// The file extension written for format, without the dot.
QString ExtensionOf(TExportFormat format);

// The export files, UTF-8 throughout; bytes of the pages that are no valid UTF-8 become U+FFFD.
// queries are the texts of the queries searched, as typed (each hit names one by its index).
//
// JSON: an array of {"address", "marked", "hits": [{"query", "text", "before", "after",
// "context"}]}, "text", "before" and "after" as the command line's --json gives them and "context"
// the ShownHitText.
std::string JsonExportOf(const std::vector<TExportedPage>& pages,
                         const std::vector<std::string>& queries);
// CSV (RFC 4180, CR LF line ends): the header "address,marked,query,hit", then one record per
// hit (hit being its ShownHitText), and one record with empty query and hit for a page without
// hits; marked is 1 or 0. A field holding a comma, a quote or a line break is quoted, its quotes
// doubled.
std::string CsvExportOf(const std::vector<TExportedPage>& pages,
                        const std::vector<std::string>& queries);
// HTML: a self-contained page (no script, no outside resource) titled title, one section per
// page: the address (a link only for an http or https address), a disabled check box showing the
// mark, and a numbered list of the hits in their context, the hit in bold, each with its query in
// brackets when there is more than one query. Every text is escaped.
std::string HtmlExportOf(const std::vector<TExportedPage>& pages, const std::string& title,
                         const std::vector<std::string>& queries);
