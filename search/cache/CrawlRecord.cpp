/*
 * Writes and reads the record of a crawl as "Name: value" text and decides how a recorded crawl
 * ended. CrawlRecordText and CrawlRecordOfText are inverses for every field that is known and
 * storable. StoreCrawlRecord and ReadCrawlRecord only add file access below the cache directory.
 * CrawlStateOf is applied after reading, because the text alone cannot tell a running crawl from a
 * killed one.
 */
#include "search/cache/CrawlRecord.h"

#include <charconv>
#include <ctime>
#include <string_view>

#include "search/base/IgnoreCase.h"
#include "search/cache/PageCache.h"

namespace {

// The one table of state words, used both for writing and for parsing, so each word must stay
// unique.
constexpr std::pair<TCrawlState, std::string_view> StateNames[] = {
    {TCrawlState::Unknown, "unknown"},
    {TCrawlState::Crawling, "crawling"},
    {TCrawlState::Complete, "complete"},
    {TCrawlState::Interrupted, "interrupted"},
};

// The trailing '\r' is dropped so that a line ended by CRLF reads the same as one ended by LF.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The whole text must be a number above zero, or the result is 0 (unknown): "40" gives 40, while
// "12x", "-3" and an overflowing value give 0.
template <typename TNumber>
TNumber NumberOf(std::string_view text) {
    TNumber value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value
                                                                                 : TNumber{};
}

// A value goes into the record only when it keeps to one line of printable text.
bool IsStorable(std::string_view value) {
    for (const char c : value) {
        // LF, CR, tab and every other control byte fail, because an LF would split the value into
        // a second line that reads as another field.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string CrawlStateName(TCrawlState state) {
    for (const auto& [known, name] : StateNames) {
        if (known == state) {
            return std::string(name);
        }
    }
    // A value outside the table is written as "unknown", which reads back as Unknown.
    return "unknown";
}

std::string CrawlTimeText(std::int64_t unixTime) {
    // A time of zero or less is unknown and gives empty text, as does a time gmtime_r cannot
    // convert.
    if (unixTime <= 0) {
        return {};
    }
    const std::time_t time = static_cast<std::time_t>(unixTime);
    std::tm parts{};
    if (gmtime_r(&time, &parts) == nullptr) {
        return {};
    }
    char text[32];
    // The 32-byte buffer holds the 23 characters of a four-digit-year time; when strftime cannot
    // fit its result it returns 0, giving empty text.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return std::string(text, length);
}

std::string CrawlRecordText(const TCrawlRecord& record) {
    std::string text;
    // Unknown fields (0 or empty) are left out and read back as their defaults. A Start or Follow
    // holding a control byte is dropped rather than written. Pages and State are always written.
    if (!record.StartAddress.empty() && IsStorable(record.StartAddress)) {
        text += "Start: " + record.StartAddress + "\n";
    }
    if (record.Started > 0) {
        text += "Started: " + std::to_string(record.Started) + "\n";
    }
    if (record.Ended > 0) {
        text += "Ended: " + std::to_string(record.Ended) + "\n";
    }
    if (record.Depth > 0) {
        text += "Depth: " + std::to_string(record.Depth) + "\n";
    }
    if (!record.Follow.empty() && IsStorable(record.Follow)) {
        text += "Follow: " + record.Follow + "\n";
    }
    text += "Pages: " + std::to_string(record.Pages) + "\n";
    text += "State: " + CrawlStateName(record.State) + "\n";
    return text;
}

TCrawlRecord CrawlRecordOfText(std::string_view text) {
    TCrawlRecord record;
    while (!text.empty()) {
        // find gives npos on a last line without LF, so min makes that line run to the end of the
        // text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view name = Trimmed(line.substr(0, colon));
        const std::string_view value = Trimmed(line.substr(colon + 1));
        // A name that appears twice takes its last value. A line with an unknown name is skipped.
        if (EqualIgnoringCase(name, "Start")) {
            record.StartAddress = std::string(value);
        } else if (EqualIgnoringCase(name, "Started")) {
            record.Started = NumberOf<std::int64_t>(value);
        } else if (EqualIgnoringCase(name, "Ended")) {
            record.Ended = NumberOf<std::int64_t>(value);
        } else if (EqualIgnoringCase(name, "Depth")) {
            record.Depth = NumberOf<int>(value);
        } else if (EqualIgnoringCase(name, "Follow")) {
            // Only these three exact, lower-case words are kept; any other value leaves Follow
            // empty (unknown).
            if (value == "all" || value == "site" || value == "path") {
                record.Follow = std::string(value);
            }
        } else if (EqualIgnoringCase(name, "Pages")) {
            record.Pages = NumberOf<std::size_t>(value);
        } else if (EqualIgnoringCase(name, "State")) {
            for (const auto& [state, stateName] : StateNames) {
                // The state word is matched ignoring case; an unknown word leaves State as
                // Unknown.
                if (EqualIgnoringCase(value, stateName)) {
                    record.State = state;
                }
            }
        }
    }
    return record;
}

bool StoreCrawlRecord(const std::string& cacheDirPrefix, const std::string& recordPath,
                      const TCrawlRecord& record, TRootedError* error) {
    return ReplaceFileBelow(cacheDirPrefix, recordPath, CrawlRecordText(record), error);
}

std::optional<TCrawlRecord> ReadCrawlRecord(const std::string& cacheDirPrefix,
                                            const std::string& recordPath) {
    constexpr std::size_t MaxRecordBytes = 16 * 1024;
    const std::optional<std::string> text =
        ReadFileBelow(cacheDirPrefix, recordPath, nullptr, MaxRecordBytes);
    if (!text) {
        return std::nullopt;
    }
    return CrawlRecordOfText(*text);
}

TCrawlState CrawlStateOf(const TCrawlRecord& record, bool crawlRuns) {
    if (record.State == TCrawlState::Crawling && !crawlRuns) {
        return TCrawlState::Interrupted;
    }
    return record.State;
}
