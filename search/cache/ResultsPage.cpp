/*
 * Builds the HTML results page for one found page and stores it as the cache's last_search.html.
 * BuildResultsPage writes a header with the escaped address, then walks the matcher's hits with
 * ForEachHit and appends one numbered paragraph per substring, each with context from
 * HitContextOf. ReadCachedPage and CachedContentType derive the same page file path and supply
 * BuildResultsPage's cachedPage and contentType. WriteResultsPage then saves the finished text
 * atomically.
 */
#include "search/cache/ResultsPage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "search/base/AtomicFile.h"
#include "search/base/IgnoreCase.h"
#include "search/cache/CacheFileReader.h"
#include "search/cache/PageCache.h"
#include "search/cache/PageRecord.h"
#include "search/text/HitContext.h"
#include "search/text/HitWalk.h"
#include "search/text/PageText.h"

namespace {

// The address escaped for an HTML attribute in single or double quotes and for element text.
std::string EscapeAddress(std::string_view address) {
    // The reservation is only a lower bound: each escaped character adds up to five more bytes
    // ("&quot;" replaces one byte with six).
    std::string out;
    out.reserve(address.size());
    for (const char c : address) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // Both quote kinds are escaped, so the result fits an attribute in either quote style;
            // PageHeader uses single quotes.
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool IsWebAddress(std::string_view address) {
    const auto hasScheme = [address](std::string_view scheme) {
        return address.size() >= scheme.size() &&
               EqualIgnoringCase(address.substr(0, scheme.size()), scheme);
    };
    return hasScheme("http://") || hasScheme("https://");
}

std::string PageHeader(std::string_view entryText, const TConstantLookup& constantText) {
    const std::string address = EscapeAddress(entryText);
    // The meta tag declares the page UTF-8, the encoding of the constant texts written into it.
    std::string header = "<html><head><meta charset='utf-8'></head><body bgcolor='#FAFAD2'><p>";
    header += constantText("PAGE");
    header += ' ';
    // Only http and https addresses become links; an address with any other scheme is written as
    // plain text.
    if (IsWebAddress(entryText)) {
        header += "<a target='_new' href='" + address + "'>" + address + "</a>";
    } else {
        header += address;
    }
    header += " :</p>";
    return header;
}

// Label of substring k of a hit with several substrings: a .. z, then aa, ab, ...
std::string SubstringLabel(int k) {
    std::string label;
    // Bijective base 26: k=0 gives "a" and k=25 gives "z"; k=26 gives rest 27, then 26, so 'a'
    // with rest 1, then 0, so 'a' again, which makes "aa"; k=27 gives "ab".
    for (int rest = k + 1; rest > 0; rest /= 26) {
        --rest;
        label.insert(label.begin(), static_cast<char>('a' + rest % 26));
    }
    return label;
}

// Appends the paragraph of the substring text[start .. end-1] with its context.
void AppendSubstring(std::string& page, std::string_view text, std::ptrdiff_t start,
                     std::ptrdiff_t end, const TResultsPageOptions& options) {
    const THitContext context =
        HitContextOf(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end),
                     options.WordsBefore, options.WordsAfter);
    // Leading dots stand for text left out before the context, but only when HitContextOf did not
    // cut the context at that side.
    if (context.MoreBefore && !context.CutBefore) {
        page += "... ";
    }
    page += EncodeHtmlText(ContextTextBefore(text, static_cast<std::size_t>(start), context));
    page += "<b><font color='#660066'>";
    // The hit's own bytes are shown in bold violet and HTML-encoded like the context around them.
    page += EncodeHtmlText(text.substr(start, end - start));
    page += "</font></b>";
    page += EncodeHtmlText(ContextTextAfter(text, static_cast<std::size_t>(end), context));
    if (context.MoreAfter && !context.CutAfter) {
        page += " ...";
    }
}

}  // namespace

std::optional<std::string> BuildResultsPage(std::string_view entryText,
                                            std::optional<std::string_view> cachedPage,
                                            std::string_view contentType, TPageMatcher& matcher,
                                            const TResultsPageOptions& options,
                                            const TConstantLookup& constantText,
                                            const TAppendMessage& appendMessage) {
    // Both tests come before any output, so an invalid pattern or an unreadable page gives nullopt
    // and never a page with only a header.
    if (!matcher.PatternValid() || !cachedPage) {
        return std::nullopt;
    }
    std::string page = PageHeader(entryText, constantText);
    // Without skips decoding and matching entirely; the constant is escaped like the address
    // because its text can be replaced at run time through SetText.
    if (options.Without) {
        page += "<p>" + EscapeAddress(constantText("NO_QUERY_IN_PAGE")) + "</p></body></html>";
        return page;
    }
    // The returned text may view storage, so storage must stay alive for as long as text is used
    // below.
    std::string storage;
    const std::string_view text = SearchedPageText(*cachedPage, contentType, matcher.DefaultCharset,
                                                   options.StripTags, storage);

    const std::vector<std::string>& queries = matcher.Queries().Queries;
    // With more than one query, the first paragraph of each hit names the query that LastQuery
    // reports; with a single query no query is named.
    const bool nameQuery = queries.size() > 1;
    int hit = 0;
    ForEachHit(matcher, text, entryText, constantText, appendMessage,
               [&](int result, const std::vector<std::ptrdiff_t>& offsets) {
                   ++hit;
                   // Each of the result offset pairs (substring k at offsets[2k] and
                   // offsets[2k+1]) gets its own paragraph; labels appear only when result > 1, so
                   // a plain hit is numbered "3." and a grouped one "3.a", "3.b".
                   for (int k = 0; k < result; ++k) {
                       page += "<p><i>" + std::to_string(hit) + ".";
                       if (result > 1) {
                           page += SubstringLabel(k);
                       }
                       page += "</i> ";
                       if (nameQuery && k == 0) {
                           const auto query = static_cast<std::size_t>(matcher.LastQuery());
                           page += "<u>" + EscapeAddress(constantText("QUERY")) + " \"" +
                                   EscapeAddress(query < queries.size() ? queries[query] : "") +
                                   "\"</u>: ";
                       }
                       // A group that took no part has no offsets (-1); it gets its label only.
                       if (SubstringTookPart(offsets, k, text)) {
                           AppendSubstring(page, text, offsets[2 * k], offsets[2 * k + 1], options);
                       }
                       page += "</p>";
                   }
               });
    page += "</body></html>";
    return page;
}

std::optional<std::string> ReadCachedPage(const std::string& cacheDirPrefix,
                                          const std::string& address) {
    // This is the same page file path that CachedContentType derives its record path from.
    return ReadCacheFile(cacheDirPrefix, CachedFileOf(cacheDirPrefix, address, false));
}

std::string CachedContentType(const std::string& cacheDirPrefix, const std::string& address) {
    const std::optional<TPageRecord> record = ReadPageRecord(
        cacheDirPrefix, PageRecordPathOf(CachedFileOf(cacheDirPrefix, address, false)));
    // A missing or unreadable record gives an empty Content-Type, which BuildResultsPage then
    // receives as contentType.
    return record ? record->ContentType : std::string();
}

std::string ResultsPagePathOf(const std::string& cacheDirectory) {
    // The test avoids a doubled slash: "/c/" and "/c" both give "/c/last_search.html", and an
    // empty directory gives "/last_search.html".
    if (!cacheDirectory.empty() && cacheDirectory.back() == '/') {
        return cacheDirectory + "last_search.html";
    }
    return cacheDirectory + "/last_search.html";
}

bool WriteResultsPage(const std::string& cacheDirectory, std::string_view page) {
    return WriteFileAtomically(ResultsPagePathOf(cacheDirectory), page);
}
