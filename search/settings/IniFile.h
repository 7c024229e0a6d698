#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the constructor of TIniFile found at its path.
enum class TIniFileState : std::uint8_t {
    Missing,    // no file: an empty document
    Read,       // the file's text is the document
    Unreadable  // something that could not be read: an empty document that is never written back
};

// Longest string ReadString returns, in bytes.
inline constexpr std::size_t MaxIniStringLength = 2047;
// Larger files are not read (TIniFileState::Unreadable).
inline constexpr std::uintmax_t MaxIniFileSize = 16 * 1024 * 1024;

// An INI document held in memory: "[Section]" header lines, then "key=value" lines. Section and
// key names compare without regard to ASCII letter case; the first matching section and, within
// it, the first matching key count. Names and values are read with the blanks around them
// removed. Every line the reader does not use (comments, text without "=", keys before the first
// section, unknown sections and keys) is kept and written back unchanged, as are CRLF line ends
// and a UTF-8 byte order mark.
class TIniFile {
  public:
    // Reads the file at path. Anything but a regular file of at most MaxIniFileSize bytes that
    // can be read whole gives an Unreadable, empty document.
    explicit TIniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return FilePath; }
    TIniFileState State() const { return FileState; }

    // The value of key in section, cut to MaxIniStringLength bytes without splitting a UTF-8
    // sequence; defaultValue when the key is missing.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    // The value as an integer (ParseIntegerText: decimal, "$" or "0x" hexadecimal); defaultValue
    // when the key is missing, empty or not an integer.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // ReadInteger(section, key, defaultValue ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Sets key of section to value: in place of the key's line when it exists, else after the
    // section's last key, else in a new section at the end (after a blank line). False, with the
    // document unchanged, when a name or the value holds a line break or NUL, or a name is empty,
    // has blanks around it or would read back as something else ("]" in a section name; "=" or a
    // leading "[", ";" or "#" in a key).
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes value in decimal.
    bool WriteInteger(std::string_view section, std::string_view key, int value);
    // Writes 1 or 0.
    bool WriteBool(std::string_view section, std::string_view key, bool value);

    // The document as UpdateFile writes it; every line ends with a line break.
    std::string Text() const;
    // Replaces the file with Text() atomically (owner-only permissions when ownerOnly). False,
    // with the file left as it was, when the file was Unreadable or the write failed.
    bool UpdateFile(bool ownerOnly) const;

  private:
    std::optional<std::size_t> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(std::size_t sectionLine, std::string_view key) const;

    std::filesystem::path FilePath;
    TIniFileState FileState = TIniFileState::Missing;
    bool ByteOrderMark = false;
    bool CrlfLines = false;          // new lines end in CR LF, as the file's first line does
    std::vector<std::string> Lines;  // without their "\n"
};
