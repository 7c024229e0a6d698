/*
 * Holds an INI file as a list of text lines and edits that list in place, so lines it does not
 * understand survive a rewrite. The constructor reads the file once and splits it at "\n".
 * ParseLine classifies a line on demand as a section header, a key or other, and FindSection and
 * FindKey rescan the lines with it on every read or write. Writes change only the vector; nothing
 * reaches the disk until UpdateFile writes Text(), which it refuses for an Unreadable file.
 */
#include "search/settings/IniFile.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "search/base/AtomicFile.h"
#include "search/base/Blank.h"
#include "search/base/IgnoreCase.h"
#include "search/base/IntegerText.h"

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

enum class TLineKind : std::uint8_t { Other, Section, Key };

struct TParsedLine {
    TLineKind Kind = TLineKind::Other;
    std::string_view Name;
    std::string_view Value;
};

// A trailing CR is stripped first, so CRLF files parse like LF ones. A header takes the text up to
// the first "]", so "[Proxy] ; note" names Proxy. A key line splits at the first "=", so "A=b=c"
// gives key A and value "b=c". Comment, blank and malformed lines come back as Other.
TParsedLine ParseLine(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    line = TrimSpacesAndTabs(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') {
        return {};
    }
    if (line.front() == '[') {
        const std::size_t close = line.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        return {TLineKind::Section, TrimSpacesAndTabs(line.substr(1, close - 1)), {}};
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return {};
    }
    const std::string_view name = TrimSpacesAndTabs(line.substr(0, equals));
    if (name.empty()) {
        return {};
    }
    return {TLineKind::Key, name, TrimSpacesAndTabs(line.substr(equals + 1))};
}

bool IsBlankLine(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return TrimSpacesAndTabs(line).empty();
}

bool HasLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsUsableName(std::string_view name) {
    return !name.empty() && !HasLineBreakOrNul(name) && !IsSpaceOrTab(name.front()) &&
           !IsSpaceOrTab(name.back());
}

// Cuts at MaxIniStringLength, moving the cut back to the start of a UTF-8 sequence it would split.
std::string_view CutToMaxLength(std::string_view value) {
    if (value.size() <= MaxIniStringLength) {
        return value;
    }
    std::size_t end = MaxIniStringLength;
    // Steps back over at most three continuation bytes (10xxxxxx), the most a UTF-8 sequence has
    // after its lead byte. Example: a three-byte character starting at byte 2046 puts a
    // continuation byte at 2047. One step lands on its lead byte at 2046, and the string is cut to
    // 2046 bytes.
    for (int step = 0; step < 3 && end > 0; ++step) {
        if ((static_cast<unsigned char>(value[end]) & 0xC0) != 0x80) {
            break;
        }
        --end;
    }
    if ((static_cast<unsigned char>(value[end]) & 0xC0) != 0xC0) {
        end = MaxIniStringLength;  // no sequence start found: not UTF-8, keep the plain cut
    }
    return value.substr(0, end);
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : FilePath(std::move(path)) {
    std::error_code error;
    const auto status = std::filesystem::status(FilePath, error);
    // A missing file is not an error. The state stays Missing and the document starts empty, so
    // the first UpdateFile creates the file.
    if (status.type() == std::filesystem::file_type::not_found) {
        return;
    }
    // From here on, any early return leaves the state Unreadable with no lines. This stops
    // UpdateFile from overwriting a file that exists but could not be read whole.
    FileState = TIniFileState::Unreadable;
    if (error || status.type() != std::filesystem::file_type::regular) {
        return;
    }
    const auto size = std::filesystem::file_size(FilePath, error);
    if (error || size > MaxIniFileSize) {
        return;
    }
    std::ifstream in(FilePath, std::ios::binary);
    if (!in) {
        return;
    }
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return;
    }
    FileState = TIniFileState::Read;
    if (text.starts_with(Utf8ByteOrderMark)) {
        ByteOrderMark = true;
        text.erase(0, Utf8ByteOrderMark.size());
    }
    std::size_t start = 0;
    // Splits at "\n" only and keeps any CR at the line end. A final "\n" adds no empty line,
    // because the loop stops once start reaches the size; a last line without "\n" is still kept.
    // Example: "a\r\nb\n" gives "a\r" and "b".
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        Lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Only the first line decides the ending of lines added later; lines replaced in place keep
    // their own ending.
    if (!Lines.empty() && Lines.front().ends_with('\r')) {
        CrlfLines = true;
    }
}

std::optional<std::size_t> TIniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const TParsedLine line = ParseLine(Lines[i]);
        if (line.Kind == TLineKind::Section && EqualIgnoringCase(line.Name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

// Searches only between the section's header and the next header. Keys before the first section,
// and keys in a later section of the same name, are never found.
std::optional<std::size_t> TIniFile::FindKey(std::size_t sectionLine, std::string_view key) const {
    for (std::size_t i = sectionLine + 1; i < Lines.size(); ++i) {
        const TParsedLine line = ParseLine(Lines[i]);
        if (line.Kind == TLineKind::Section) {
            break;
        }
        if (line.Kind == TLineKind::Key && EqualIgnoringCase(line.Name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    const auto sectionLine = FindSection(section);
    const auto keyLine = sectionLine ? FindKey(*sectionLine, key) : std::nullopt;
    if (!keyLine) {
        return std::string(CutToMaxLength(defaultValue));
    }
    return std::string(CutToMaxLength(ParseLine(Lines[*keyLine]).Value));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const auto sectionLine = FindSection(section);
    const auto keyLine = sectionLine ? FindKey(*sectionLine, key) : std::nullopt;
    return keyLine ? IntegerTextOr(ParseLine(Lines[*keyLine]).Value, defaultValue) : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsUsableName(section) || section.find(']') != std::string_view::npos ||
        !IsUsableName(key) || key.find('=') != std::string_view::npos || key.front() == '[' ||
        key.front() == ';' || key.front() == '#' || HasLineBreakOrNul(value)) {
        return false;
    }
    const std::string lineEnd(CrlfLines ? 1 : 0, '\r');
    std::string keyText(key);
    keyText += '=';
    keyText += value;
    const auto sectionLine = FindSection(section);
    if (!sectionLine) {
        // A blank line separates the new section from the text before it, unless the document is
        // empty or already ends with a blank line.
        if (!Lines.empty() && !IsBlankLine(Lines.back())) {
            Lines.push_back(lineEnd);
        }
        std::string header(1, '[');
        header += section;
        header += ']';
        Lines.push_back(header + lineEnd);
        Lines.push_back(keyText + lineEnd);
        return true;
    }
    if (const auto keyLine = FindKey(*sectionLine, key)) {
        // The replaced line keeps its own CR whatever CrlfLines says, so a file with mixed line
        // ends stays as it was.
        const bool crlf = Lines[*keyLine].ends_with('\r');
        Lines[*keyLine] = keyText;
        if (crlf) {
            Lines[*keyLine] += '\r';
        }
        return true;
    }
    // The new key goes after the section's last key line, so blank or comment lines trailing the
    // section stay below it. A section without keys gets the key right after its header.
    std::size_t insertAt = *sectionLine + 1;
    for (std::size_t i = *sectionLine + 1; i < Lines.size(); ++i) {
        const TLineKind kind = ParseLine(Lines[i]).Kind;
        if (kind == TLineKind::Section) {
            break;
        }
        if (kind == TLineKind::Key) {
            insertAt = i + 1;
        }
    }
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyText + lineEnd);
    return true;
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    return WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::Text() const {
    std::string text = ByteOrderMark ? std::string(Utf8ByteOrderMark) : std::string();
    for (const std::string& line : Lines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool TIniFile::UpdateFile(bool ownerOnly) const {
    return FileState != TIniFileState::Unreadable &&
           WriteFileAtomically(FilePath, Text(), ownerOnly);
}
