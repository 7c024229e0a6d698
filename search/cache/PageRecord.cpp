/*
 * Turns "Name: value" lines into a TPageRecord holding Content-Type, ETag and Last-Modified, and
 * writes such a record back in the same form. A response head and a stored record file go through
 * the same parser, so both follow the same rules: names ignore case, and values that cannot be
 * stored are dropped.
 */
#include "search/cache/PageRecord.h"

#include <cstddef>
#include <string_view>

#include "search/base/IgnoreCase.h"
#include "search/base/RootedFile.h"
#include "search/cache/PageCache.h"

namespace {

constexpr std::size_t MaxValueLength = 1000;

struct TField {
    const char* Name;
    std::string TPageRecord::*Member;
};

// This table drives both parsing and storing, and its order is the order in which lines are
// written.
constexpr TField Fields[] = {
    {"Content-Type", &TPageRecord::ContentType},
    {"ETag", &TPageRecord::ETag},
    {"Last-Modified", &TPageRecord::LastModified},
};

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    // When first is found, find_last_not_of also finds a byte, so the length is at least 1.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value as it may stand in a record line: no line breaks or other control bytes.
bool IsStorable(std::string_view value) {
    if (value.size() > MaxValueLength) {
        return false;
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is the only control byte allowed; DEL and every byte of 0x80 or more reject the
        // value, so a non-ASCII value is dropped.
        if ((byte < 0x20 && c != '\t') || byte >= 0x7F) {
            return false;
        }
    }
    return true;
}

// Calls onField(name, value) for each "Name: value" line of text.
template <typename TOnField>
void ForEachLine(std::string_view text, TOnField onField) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(start, end - start);
        // The line is split at its first ':', so a value that itself holds ':' stays whole; a line
        // without ':' is skipped, and the CR of a CR LF line is removed by Trimmed.
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            onField(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
        }
        start = end + 1;
    }
}

TPageRecord RecordOfLines(std::string_view text) {
    TPageRecord record;
    ForEachLine(text, [&record](std::string_view name, std::string_view value) {
        for (const TField& field : Fields) {
            // When a field appears twice, the later storable value wins; an unstorable one keeps
            // the earlier value.
            if (EqualIgnoringCase(name, field.Name) && IsStorable(value)) {
                record.*field.Member = std::string(value);
            }
        }
    });
    return record;
}

}  // namespace

TPageRecord PageRecordOfHead(const std::string& head) {
    return RecordOfLines(head);
}

bool StorePageRecord(const std::string& cacheDirPrefix, const std::string& recordPath,
                     const TPageRecord& record, TRootedError* error) {
    std::string text;
    for (const TField& field : Fields) {
        const std::string& value = record.*field.Member;
        // Empty or unstorable values get no line, so reading the file back leaves them empty.
        if (!value.empty() && IsStorable(value)) {
            text += std::string(field.Name) + ": " + value + "\n";
        }
    }
    return StorePageFile(cacheDirPrefix, recordPath, text, error);
}

std::optional<TPageRecord> ReadPageRecord(const std::string& cacheDirPrefix,
                                          const std::string& recordPath) {
    // A record is small; a file grown beyond any record is read in part only.
    constexpr std::size_t MaxRecordBytes = 16 * 1024;
    const std::optional<std::string> text =
        ReadFileBelow(cacheDirPrefix, recordPath, nullptr, MaxRecordBytes);
    // Nullopt only when the file cannot be read; parsing itself never fails.
    if (!text) {
        return std::nullopt;
    }
    return RecordOfLines(*text);
}
