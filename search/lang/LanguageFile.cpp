/*
 * Reads a language file, a UTF-8 text of key=value lines under [Language], [Constants] and
 * [Window] headers, into a TLanguageFile. ReadLanguageFile checks the size and reads the bytes,
 * and ParseLanguageFile hands them to a fresh TParser. Parse splits the lines and passes each one
 * through ParseLine to ParseEntry, which store values in the parser's fields keyed by index into
 * the built-in tables. Parse then rebuilds the names from those indexes, so entries come out in
 * built-in order, unknown keys are dropped, and a repeated key keeps its last value.
 */
#include "search/lang/LanguageFile.h"

#include <charconv>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>

#include "search/base/Blank.h"
#include "search/base/IgnoreCase.h"

namespace {

enum class TSection { None, Language, Constants, Window };

// Well-formed UTF-8 without NUL bytes: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsTextUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead == 0) {
            return false;
        }
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 are never accepted as leads because they could only start overlong two-byte
        // forms; F5 and above would encode values past U+10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The second byte's range is narrowed for the leads that allow bad forms: after E0 it
            // must be A0..BF (no overlong form), after ED 80..9F (no surrogates), after F0 90..BF
            // and after F4 80..8F (nothing above U+10FFFF).
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails here instead of reading past the end.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Replaces the escapes \n \r \t \s \\ by line feed, carriage return, tab, space and backslash.
// Returns false for any other backslash sequence.
bool Unescape(std::string_view raw, std::string& value) {
    value.clear();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            value += raw[i];
            continue;
        }
        // A lone backslash at the end of the value is an error.
        if (++i == raw.size()) {
            return false;
        }
        switch (raw[i]) {
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 's':
                value += ' ';
                break;
            case '\\':
                value += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

// A language identifier in decimal or in hexadecimal with "0x": 1..65535.
std::optional<int> ParseLanguageId(std::string_view text) {
    int base = 10;
    // The prefix is taken only when digits follow it, so "0x" alone is read in base 10, where
    // from_chars stops at 'x' and fails the end test.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    int id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
    // E.g. "0x0409" gives 1033; "0" and "70000" are out of range, "12a" fails the end test, and
    // "-5" is rejected as below 1.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || id < 1 ||
        id > 0xFFFF) {
        return std::nullopt;
    }
    return id;
}

std::optional<TSection> ParseSectionName(std::string_view name) {
    if (EqualIgnoringCase(name, "Language")) {
        return TSection::Language;
    }
    if (EqualIgnoringCase(name, "Constants")) {
        return TSection::Constants;
    }
    if (EqualIgnoringCase(name, "Window")) {
        return TSection::Window;
    }
    return std::nullopt;
}

class TParser {
  public:
    std::optional<TLanguageFile> Parse(std::string_view content, std::string* error);

  private:
    // Handles one non-blank, non-comment line; false (with Reason set) when it is malformed.
    bool ParseLine(std::string_view line);
    bool ParseEntry(std::string_view key, std::string value);

    // Persists from one header to the next, so each key=value line belongs to the section opened
    // last.
    TSection Section = TSection::None;
    // Stays empty until a valid ID line is read, and a later ID line overwrites an earlier one;
    // Parse fails when it is still empty at the end.
    std::optional<int> ID;
    std::string Name;
    // Keyed by index into TConstants::BuiltIn(), so a repeated key keeps its last value and the
    // results come out in table order.
    std::map<std::size_t, std::string> Constants;
    // Keyed by index into BuiltInWindowTexts(), for the same reasons as Constants.
    std::map<std::size_t, std::string> WindowTexts;
    std::string Reason;
};

std::optional<TLanguageFile> TParser::Parse(std::string_view content, std::string* error) {
    const auto fail = [&](std::string reason) -> std::optional<TLanguageFile> {
        if (error != nullptr) {
            *error = std::move(reason);
        }
        return std::nullopt;
    };
    // A UTF-8 byte order mark is dropped before the check, so files saved with one are accepted.
    if (content.starts_with("\xEF\xBB\xBF")) {
        content.remove_prefix(3);
    }
    // The whole content is checked once, up front, so every line and value taken from it later is
    // valid UTF-8.
    if (!IsTextUtf8(content)) {
        return fail("not UTF-8 text");
    }
    std::size_t lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        // Splits at LF, and the CR of a CR LF pair is dropped below, so both line endings read
        // alike; a last line without LF is still read, and blank lines still count for the line
        // number.
        const auto end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const auto trimmed = TrimSpacesAndTabs(line);
        // A comment is recognised only at the start of a trimmed line; a ';' after a value stays
        // part of that value.
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
            continue;
        }
        if (!ParseLine(trimmed)) {
            return fail("line " + std::to_string(lineNumber) + ": " + Reason);
        }
    }
    // Only the identifier is required; the name and all the texts are optional.
    if (!ID) {
        return fail("no language identifier");
    }
    TLanguageFile file;
    file.ID = *ID;
    file.Name = std::move(Name);
    const auto& builtInConstants = TConstants::BuiltIn();
    for (auto& [index, text] : Constants) {
        // The index came from Find on this same built-in table, so At stays in range.
        file.Constants.push_back({builtInConstants.At(index).Name, std::move(text)});
    }
    const auto builtInTexts = BuiltInWindowTexts();
    for (auto& [index, value] : WindowTexts) {
        file.WindowTexts.push_back(
            {builtInTexts[index].Object, builtInTexts[index].Property, std::move(value)});
    }
    return file;
}

bool TParser::ParseLine(std::string_view line) {
    // ParseLine receives only trimmed, non-empty lines, so front and back always exist.
    if (line.front() == '[') {
        if (line.back() != ']') {
            Reason = "section header without ']'";
            return false;
        }
        // Blanks inside the brackets are allowed and section names ignore case, so "[ constants ]"
        // selects Constants.
        const auto section = ParseSectionName(TrimSpacesAndTabs(line.substr(1, line.size() - 2)));
        if (!section) {
            Reason = "unknown section " + std::string(line);
            return false;
        }
        Section = *section;
        return true;
    }
    // The line is split at the first '=', so a value may itself contain '='.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
        Reason = "neither a section header nor a key=value line";
        return false;
    }
    const auto key = TrimSpacesAndTabs(line.substr(0, equals));
    if (key.empty()) {
        Reason = "empty key";
        return false;
    }
    if (Section == TSection::None) {
        Reason = "key before the first section header";
        return false;
    }
    std::string value;
    // The value is trimmed before it is unescaped, so \s is the way to keep a leading or trailing
    // space.
    if (!Unescape(TrimSpacesAndTabs(line.substr(equals + 1)), value)) {
        Reason = "bad escape in the value of " + std::string(key);
        return false;
    }
    return ParseEntry(key, std::move(value));
}

bool TParser::ParseEntry(std::string_view key, std::string value) {
    switch (Section) {
        case TSection::Language:
            // In [Language] only ID and Name are read; any other key there is accepted and
            // ignored.
            if (EqualIgnoringCase(key, "ID")) {
                ID = ParseLanguageId(value);
                if (!ID) {
                    Reason = "language identifier is not a number from 1 to 65535";
                    return false;
                }
            } else if (EqualIgnoringCase(key, "Name")) {
                Name = std::move(value);
            }
            return true;
        case TSection::Constants:
            // A constant name missing from the built-in table is skipped without error.
            if (const auto index = TConstants::BuiltIn().Find(key)) {
                Constants[*index] = std::move(value);
            }
            return true;
        case TSection::Window: {
            // The key is split at its last dot, so the object part may contain dots: "a.b.c" gives
            // object "a.b" and property "c".
            const auto dot = key.rfind('.');
            if (dot == std::string_view::npos || dot == 0 || dot + 1 == key.size()) {
                Reason = "window key " + std::string(key) + " is not Object.Property";
                return false;
            }
            const auto property = ParseWindowProperty(key.substr(dot + 1));
            // An unknown property, or an object and property pair with no built-in entry, is
            // skipped without error, like an unknown constant.
            const TWindowText* builtIn =
                property ? FindBuiltInWindowText(key.substr(0, dot), *property) : nullptr;
            if (builtIn != nullptr) {
                // The map key is the entry's index in BuiltInWindowTexts(), taken as its offset
                // from the start of that array.
                WindowTexts[static_cast<std::size_t>(builtIn - BuiltInWindowTexts().data())] =
                    std::move(value);
            }
            return true;
        }
        case TSection::None:
            break;
    }
    // Reached only for TSection::None, which ParseLine has already rejected before calling
    // ParseEntry.
    return false;
}

}  // namespace

std::optional<TLanguageFile> ParseLanguageFile(std::string_view content, std::string* error) {
    // Each call uses a new parser, so no section, identifier or value carries over from one parse
    // to the next.
    return TParser().Parse(content, error);
}

std::optional<TLanguageFile> ReadLanguageFile(const std::filesystem::path& path,
                                              std::string* error) {
    const auto fail = [&](const char* reason) -> std::optional<TLanguageFile> {
        if (error != nullptr) {
            *error = reason;
        }
        return std::nullopt;
    };
    std::error_code status;
    // The error_code overload reports a missing or unreadable file through status instead of
    // throwing.
    const auto size = std::filesystem::file_size(path, status);
    if (status) {
        return fail("cannot read the file");
    }
    if (size > MaxLanguageFileSize) {
        return fail("file too large for a language file");
    }
    // Binary mode keeps CR bytes as they are; Parse removes them from line ends itself.
    std::ifstream stream(path, std::ios::binary);
    if (!stream.is_open()) {
        return fail("cannot read the file");
    }
    // One byte more than allowed, so that a file that grew after its size was taken is noticed.
    std::string content(MaxLanguageFileSize + 1, '\0');
    stream.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (stream.bad()) {
        return fail("cannot read the file");
    }
    // gcount is the number of bytes actually read, so a file that shrank after its size was taken
    // is parsed as it is now.
    content.resize(static_cast<std::size_t>(stream.gcount()));
    // More than MaxLanguageFileSize bytes read means the file grew past the limit after the size
    // check.
    if (content.size() > MaxLanguageFileSize) {
        return fail("file too large for a language file");
    }
    return ParseLanguageFile(content, error);
}
