#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One named interface text.
struct TConstant {
    std::string Name;
    std::string Text;
};

// The table of named interface texts: every text the program composes for the user is looked up
// here by name at the moment it is shown. Entries are held in ascending order of name, names
// compared ignoring ASCII case (CompareIgnoringCase), and found by halving. Texts are UTF-8.
class TConstants {
  public:
    // The built-in table: the 30 constants with their default-language (Ukrainian) texts.
    static const TConstants& BuiltIn();

    std::size_t Count() const { return Entries.size(); }
    // Entry at index (0-based, ascending by name); throws std::out_of_range past the end.
    const TConstant& At(std::size_t index) const;

    // Index of the entry called name, ASCII case ignored; nullopt when no entry has that name.
    std::optional<std::size_t> Find(std::string_view name) const;
    // Text of the entry called name, ASCII case ignored; throws std::out_of_range when no entry
    // has that name (asking for such a name is an error of the program).
    const std::string& Text(std::string_view name) const;
    // Gives the entry called name a new text. Returns false and changes nothing when no entry has
    // that name; the table never gains or loses entries.
    bool SetText(std::string_view name, std::string text);

    bool operator==(const TConstants&) const = default;

  private:
    TConstants() = default;

    std::vector<TConstant> Entries;
};
