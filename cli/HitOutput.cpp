/*
 * Formats a page's hits for output: grep-like text lines with optional colour, count lines, and
 * JSON objects, one per call without a line end. Text forms pass every piece through Printable, so
 * control bytes cannot split a line. JSON forms escape text through JsonString instead.
 */
#include "cli/HitOutput.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/JsonText.h"

namespace {

// ANSI escape sequences; NoColor resets the attributes after each painted piece.
constexpr const char* AddressColor = "\033[35m";
constexpr const char* HitColor = "\033[1;31m";
constexpr const char* NoColor = "\033[0m";

// Replaces each byte below 0x20, and 0x7F, with a blank: "a\tb" becomes "a b". Bytes of 0x80 and
// above pass unchanged, so multibyte UTF-8 text survives.
std::string Printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return out;
}

// The text is made printable before colouring, so the escape sequences themselves are left intact.
std::string Painted(const std::string& text, const char* color, bool on) {
    return on ? color + Printable(text) + NoColor : Printable(text);
}

// A hit in its context, without the address: "[query] " with several queries, the dots or cut
// marks, the context before, the hit, the context after.
std::string HitInContext(const TPageHit& hit, const std::vector<std::string>& queries, bool color) {
    std::string line;
    // The query label appears only with two or more queries; a single query needs no label.
    if (queries.size() > 1) {
        line += "[" + Printable(QueryTextOf(queries, hit.Query)) + "] ";
    }
    line += hit.DotsBefore() ? "... " : "";
    line += Printable(hit.Before);
    line += Painted(hit.Text, HitColor, color);
    line += Printable(hit.After);
    line += hit.DotsAfter() ? " ..." : "";
    return line;
}

// Status and depth 0 mean unknown, as with pages listed through PageFound, and print as null.
std::string JsonNumberOrNull(int value) {
    return value == 0 ? "null" : std::to_string(value);
}

}  // namespace

std::string ShownAddress(const std::string& address, bool color) {
    return Painted(address, AddressColor, color);
}

// With heading, the address comes on its own line and each hit follows as "  1. …", "  2. …".
// Without heading, each hit line starts with "address:", in the manner of grep.
std::string ShownHitLines(const std::string& address, const std::vector<TPageHit>& hits,
                          const std::vector<std::string>& queries, bool heading, bool color) {
    const std::string shownAddress = ShownAddress(address, color);
    // A page without hits still gives one line, its address.
    if (hits.empty()) {
        return shownAddress + "\n";
    }
    std::string lines = heading ? shownAddress + "\n" : "";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        lines += heading ? "  " + std::to_string(i + 1) + ". " : shownAddress + ":";
        lines += HitInContext(hits[i], queries, color);
        lines += '\n';
    }
    return lines;
}

// Like ShownHitLines but prints only the hit text itself. Headed hits get no numbering.
std::string OnlyMatchingLines(const std::string& address, const std::vector<TPageHit>& hits,
                              bool heading, bool color) {
    const std::string shownAddress = ShownAddress(address, color);
    if (hits.empty()) {
        return shownAddress + "\n";
    }
    std::string lines = heading ? shownAddress + "\n" : "";
    for (const TPageHit& hit : hits) {
        lines += heading ? "" : shownAddress + ":";
        lines += Painted(hit.Text, HitColor, color);
        lines += '\n';
    }
    return lines;
}

std::string CountLine(const std::string& address, std::size_t count, bool color) {
    return ShownAddress(address, color) + ":" + std::to_string(count) + "\n";
}

std::string JsonLineOf(const std::string& address, const std::vector<TPageHit>& hits,
                       const std::vector<std::string>& queries) {
    std::string line = "{\"address\": " + JsonString(address) + ", \"hits\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        line += i == 0 ? "" : ", ";
        line += "{\"query\": " + JsonString(QueryTextOf(queries, hits[i].Query)) +
                ", \"text\": " + JsonString(hits[i].Text) +
                ", \"before\": " + JsonString(hits[i].Before) +
                ", \"after\": " + JsonString(hits[i].After) + "}";
    }
    return line + "]}";
}

std::string JsonBeginRecord(const std::string& start, const std::vector<std::string>& queries,
                            const std::string& time) {
    std::string line = "{\"type\": \"begin\", \"start\": " + JsonString(start) + ", \"queries\": [";
    for (std::size_t i = 0; i < queries.size(); ++i) {
        line += (i == 0 ? "" : ", ") + JsonString(queries[i]);
    }
    return line + "], \"time\": " + JsonString(time) + "}";
}

// "length" is the hit's size in bytes (Text.size()). "query_index" is the raw index into queries,
// kept beside its text.
std::string JsonPageRecord(const TListedPage& page, const std::string& charset,
                           const std::vector<TPageHit>& hits,
                           const std::vector<std::string>& queries) {
    std::string line = "{\"type\": \"page\", \"address\": " + JsonString(page.Address) +
                       ", \"status\": " + JsonNumberOrNull(page.Status) +
                       ", \"depth\": " + JsonNumberOrNull(page.Depth) +
                       ", \"charset\": " + (charset.empty() ? "null" : JsonString(charset)) +
                       ", \"hits\": [";
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const TPageHit& hit = hits[i];
        line += i == 0 ? "" : ", ";
        line += "{\"query\": " + JsonString(QueryTextOf(queries, hit.Query)) +
                ", \"query_index\": " + std::to_string(hit.Query) +
                ", \"offset\": " + std::to_string(hit.Offset) +
                ", \"length\": " + std::to_string(hit.Text.size()) +
                ", \"text\": " + JsonString(hit.Text) + ", \"before\": " + JsonString(hit.Before) +
                ", \"after\": " + JsonString(hit.After) + "}";
    }
    return line + "]}";
}

// Fetched and Failed print null when not known. Elapsed seconds keep three decimals, so 1.5 prints
// as 1.500.
std::string JsonSummaryRecord(const TSearchSummary& summary) {
    const auto count = [](const std::optional<int>& value) {
        return value ? std::to_string(*value) : std::string("null");
    };
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.3f", summary.ElapsedSeconds);
    return "{\"type\": \"summary\", \"source\": " + JsonString(summary.Source) +
           ", \"fetched\": " + count(summary.Fetched) +
           ", \"listed\": " + std::to_string(summary.Listed) +
           ", \"failed\": " + count(summary.Failed) + ", \"elapsed\": " + elapsed + "}";
}

// The current time in UTC with whole seconds, in the ISO 8601 form ending in Z; gmtime_r fills a
// local struct rather than a shared one.
std::string UtcTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}
