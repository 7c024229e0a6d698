#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The translatable properties of the main window's objects.
enum class TWindowProperty { Caption, Hint, Items, FontName };

// One translatable text of the main window: the value of one property of one object, named as
// the window names its objects ("MainForm" for the window itself, "TabSheet2", "ComboBox1", ...).
// An Items value holds the items separated by line feeds (SplitItems).
struct TWindowText {
    std::string Object;
    TWindowProperty Property;
    std::string Value;

    bool operator==(const TWindowText&) const = default;
};

// The window's translation set with the texts of the default language (Ukrainian) as designed:
// one entry per translatable (object, property), no two alike, in a fixed order. The window
// builds its texts from these and gets exactly these back when the default language returns.
std::span<const TWindowText> BuiltInWindowTexts();

// The built-in entry for (object, property), the object name compared ignoring ASCII case;
// nullptr when the pair is not translatable.
const TWindowText* FindBuiltInWindowText(std::string_view object, TWindowProperty property);

// "Caption", "Hint", "Items" or "FontName".
std::string_view WindowPropertyName(TWindowProperty property);
// The property called name (ASCII case ignored); nullopt for any other name.
std::optional<TWindowProperty> ParseWindowProperty(std::string_view name);

// The items of an Items value: the value split at each line feed; an empty value has no items.
std::vector<std::string> SplitItems(std::string_view value);
