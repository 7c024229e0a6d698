#include "search/settings/IniFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fuzz/FuzzSupport.h"

// Reads the input as the text of an INI file, writes it back and reads it again, then writes a
// string and an integer into it. Besides crashes and sanitizer reports it checks contracts that
// hold for every file: the text and every value survive the round trip, names ignore ASCII
// letter case, and a write reads back and changes nothing else. It aborts rather than asserts so
// that the checks survive NDEBUG builds.

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// Returned for a missing key: no value read from a line can hold a line break.
constexpr std::string_view Missing = "\n";

// The file the input is written to, in a folder of this process's own, removed at exit. Memory
// backed when the system offers it, since every write back is synchronised to the disk. The path
// is never destroyed, so that the exit handler can still use it after static destructors ran.
const std::filesystem::path& IniPath() {
    static const std::filesystem::path* const path = [] {
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        const std::filesystem::path folder =
            base / ("sitewend-ini-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(IniPath().parent_path(), error);
        });
        return new std::filesystem::path(folder / "fuzz.ini");
    }();
    return *path;
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    Check(static_cast<bool>(out));
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string FlippedCase(std::string_view text) {
    std::string flipped(text);
    for (char& c : flipped) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return flipped;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && FlippedCase(a.substr(i, 1)) != b.substr(i, 1)) {
            return false;
        }
    }
    return true;
}

// Section and key names the text may hold: what stands between '[' and ']', and before '=', with
// the blanks around it removed. A few of each, so that every pair can be read.
struct TNames {
    std::vector<std::string> Sections;
    std::vector<std::string> Keys;
};

TNames NamesIn(std::string_view text) {
    constexpr std::size_t MaxSections = 6;
    constexpr std::size_t MaxKeys = 10;
    TNames names;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t close = line.find(']');
        if (line.starts_with('[') && close != std::string_view::npos) {
            if (names.Sections.size() < MaxSections) {
                names.Sections.emplace_back(Trim(line.substr(1, close - 1)));
            }
        } else if (const std::size_t equals = line.find('=');
                   equals != std::string_view::npos && names.Keys.size() < MaxKeys) {
            names.Keys.emplace_back(Trim(line.substr(0, equals)));
        }
    }
    return names;
}

// ReadString of every pair of names, with the value read for a missing key kept apart.
std::vector<std::string> ValuesOf(const TIniFile& file, const TNames& names) {
    std::vector<std::string> values;
    for (const std::string& section : names.Sections) {
        for (const std::string& key : names.Keys) {
            values.push_back(file.ReadString(section, key, Missing));
        }
    }
    return values;
}

void CheckValues(const TIniFile& file, const TNames& names) {
    for (const std::string& section : names.Sections) {
        for (const std::string& key : names.Keys) {
            const std::string value = file.ReadString(section, key, Missing);
            Check(file.ReadString(FlippedCase(section), FlippedCase(key), Missing) == value);
            if (value != Missing) {
                Check(value.size() <= MaxIniStringLength);
                Check(value.find('\n') == std::string::npos);
                Check(value.empty() || !IsBlank(value.front()));
                // A value cut to the longest string (moved back to the start of a UTF-8
                // sequence) may end in a blank it held inside.
                Check(value.empty() || value.size() + 3 >= MaxIniStringLength ||
                      !IsBlank(value.back()));
            }
        }
    }
}

// Whether WriteString must take these: no line break or NUL anywhere, names not empty and without
// blanks around them, no "]" in the section, no "=" or leading "[", ";" or "#" in the key.
bool IsWritable(std::string_view section, std::string_view key, std::string_view value) {
    const auto usable = [](std::string_view text) {
        return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
    };
    const auto usableName = [&](std::string_view name) {
        return !name.empty() && usable(name) && !IsBlank(name.front()) && !IsBlank(name.back());
    };
    return usableName(section) && section.find(']') == std::string_view::npos && usableName(key) &&
           key.find('=') == std::string_view::npos && key.front() != '[' && key.front() != ';' &&
           key.front() != '#' && usable(value);
}

// Writes the document back to its file and reads it again: the same text and values.
TIniFile RoundTrip(const TIniFile& file, const TNames& names) {
    Check(file.UpdateFile(true));
    Check(ReadWholeFile(file.Path()) == file.Text());
    TIniFile again(file.Path());
    Check(again.State() == TIniFileState::Read);
    Check(again.Text() == file.Text());
    Check(ValuesOf(again, names) == ValuesOf(file, names));
    return again;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    WriteWholeFile(IniPath(), input);
    TIniFile file(IniPath());
    Check(file.State() == TIniFileState::Read);

    // Nothing written yet: every line comes back as it stood, each ended by a line break.
    std::string expected(input);
    const std::size_t body = input.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
    if (expected.size() > body && expected.back() != '\n') {
        expected += '\n';
    }
    Check(file.Text() == expected);

    TNames names = NamesIn(input);
    CheckValues(file, names);
    TIniFile again = RoundTrip(file, names);

    // A string written under the first names the file holds (or new ones) reads back, and no
    // other pair of names changes its value.
    const std::string section = names.Sections.empty() ? "Fuzz" : names.Sections.front();
    const std::string key = names.Keys.empty() ? "Key" : names.Keys.front();
    if (names.Sections.empty()) {
        names.Sections.push_back(section);
    }
    if (names.Keys.empty()) {
        names.Keys.push_back(key);
    }
    names.Sections.emplace_back("Other");
    std::string_view lastLine = input;
    while (!lastLine.empty() && (lastLine.back() == '\n' || lastLine.back() == '\r')) {
        lastLine.remove_suffix(1);
    }
    lastLine.remove_prefix(lastLine.find_last_of('\n') + 1);  // npos + 1 is 0
    const std::string value = "(" + std::string(lastLine.substr(0, 64)) + ")";
    const std::vector<std::string> before = ValuesOf(again, names);
    const bool written = again.WriteString(section, key, value);
    Check(written == IsWritable(section, key, value));
    if (!written) {
        Check(again.Text() == file.Text());
        return 0;
    }
    Check(again.ReadString(section, key, Missing) == value);
    const std::vector<std::string> after = ValuesOf(again, names);
    std::size_t pair = 0;
    for (const std::string& otherSection : names.Sections) {
        for (const std::string& otherKey : names.Keys) {
            if (SameName(otherSection, section) && SameName(otherKey, key)) {
                Check(after[pair] == value);
            } else {
                Check(after[pair] == before[pair]);
            }
            ++pair;
        }
    }
    CheckValues(again, names);

    int number = 0;
    std::memcpy(&number, input.data(), std::min(size, sizeof number));
    const std::string numberKey = SameName(key, "Number") ? "Count" : "Number";
    Check(again.WriteInteger(section, numberKey, number));
    Check(again.ReadInteger(section, numberKey, number == 0 ? 1 : 0) == number);
    Check(again.ReadBool(section, numberKey, number == 0) == (number != 0));

    const TIniFile reread = RoundTrip(again, names);
    Check(reread.ReadString(section, key, Missing) == value);
    Check(reread.ReadInteger(section, numberKey, number == 0 ? 1 : 0) == number);
    return 0;
}
