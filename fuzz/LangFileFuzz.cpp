/*
 * The entry parses the bytes once with an error string and once without, and the two must agree. A
 * refusal goes to CheckRefusal. An acceptance goes through IsUtf8Text on the text after any byte
 * order mark, then CheckWellFormed, then a reparse of Written compared by SameFile, and last
 * CheckLaterEntriesCount. CheckWellFormed and CheckLaterEntriesCount both walk the built-in
 * constant table and the built-in window-text list, and take an accepted file's entries to stand
 * in the order of those lists.
 */
#include "search/lang/LanguageFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"

// Parses the input as a language file. Besides crashes and sanitizer reports it checks contracts
// that hold for every file: what is accepted is UTF-8 text, declares an identifier in range,
// lists only constants and window texts of the translation set in its order, and says the same
// when written out again; a later entry overrides an earlier one. It aborts rather than asserts
// so that the checks survive NDEBUG builds.

namespace {

// Well-formed UTF-8 without NUL bytes (no overlong forms, surrogates or code points above
// U+10FFFF).
bool IsUtf8Text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        std::uint32_t code = lead;
        // A NUL, a continuation byte (0x80 to 0xBF) in lead position, or a byte of 0xF8 and above
        // is refused at once; leads 0xF5 to 0xF7 pass here and fail the range check below.
        if (lead == 0 || (lead >= 0x80 && lead < 0xC0) || lead >= 0xF8) {
            return false;
        }
        // The lead keeps only its payload bits: 0xE2 gives length 3 and code 2.
        if (lead >= 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC0) {
            length = 2;
            code = lead & 0x1F;
        }
        // A sequence cut off by the end of the text is refused.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each continuation byte adds six bits below those already read.
            code = (code << 6) | (next & 0x3F);
        }
        // Smallest is indexed by length, so overlong forms fail: "\xC0\x80" decodes to 0, below
        // 0x80.
        constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < Smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string Escaped(std::string_view value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case ' ':
                escaped += "\\s";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// The file written out again in the documented layout.
std::string Written(const TLanguageFile& file) {
    // The ID is written in decimal, and the Name line only when there is a name.
    std::string text = "[Language]\nID=" + std::to_string(file.ID) + "\n";
    if (!file.Name.empty()) {
        text += "Name=" + Escaped(file.Name) + "\n";
    }
    text += "[Constants]\n";
    for (const TConstant& constant : file.Constants) {
        text += constant.Name + "=" + Escaped(constant.Text) + "\n";
    }
    text += "[Window]\n";
    for (const TWindowText& windowText : file.WindowTexts) {
        text += windowText.Object + "." + std::string(WindowPropertyName(windowText.Property)) +
                "=" + Escaped(windowText.Value) + "\n";
    }
    return text;
}

// Constants are compared by name and text only; window texts use their own equality.
bool SameFile(const TLanguageFile& a, const TLanguageFile& b) {
    if (a.ID != b.ID || a.Name != b.Name || a.Constants.size() != b.Constants.size() ||
        a.WindowTexts != b.WindowTexts) {
        return false;
    }
    for (std::size_t i = 0; i < a.Constants.size(); ++i) {
        if (a.Constants[i].Name != b.Constants[i].Name ||
            a.Constants[i].Text != b.Constants[i].Text) {
            return false;
        }
    }
    return true;
}

void CheckWellFormed(const TLanguageFile& file) {
    Check(file.ID >= 1 && file.ID <= 65535);
    Check(IsUtf8Text(file.Name));

    const TConstants& table = TConstants::BuiltIn();
    std::optional<std::size_t> previous;
    for (const TConstant& constant : file.Constants) {
        const std::optional<std::size_t> index = table.Find(constant.Name);
        // The file must spell the name exactly as the table does, even if Find matches it another
        // way.
        Check(index && table.At(*index).Name == constant.Name);
        // Strictly rising indexes allow no repeated constant and no constant out of table order.
        Check(!previous || *index > *previous);
        previous = index;
        Check(IsUtf8Text(constant.Text));
    }

    const std::span<const TWindowText> builtIn = BuiltInWindowTexts();
    std::size_t next = 0;
    // The walk through the built-in list only moves forward, so an entry repeated or placed before
    // an earlier one is never found and fails.
    for (const TWindowText& text : file.WindowTexts) {
        while (next < builtIn.size() &&
               (builtIn[next].Object != text.Object || builtIn[next].Property != text.Property)) {
            ++next;
        }
        Check(next < builtIn.size());
        ++next;
        Check(IsUtf8Text(text.Value));
    }
}

// A last line without a line break still counts: "a\nb" gives 2, "a\n" gives 1, and empty text
// gives 0.
std::size_t LineCount(std::string_view text) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size(); ++lines) {
        const std::size_t end = text.find('\n', at);
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    return lines;
}

// A refusal names its reason, and a line number, when it gives one, within the file.
void CheckRefusal(std::string_view content, const std::string& error) {
    Check(!error.empty());
    if (error.starts_with("line ")) {
        // Digits are read after "line "; none at all gives 0, which fails the check.
        const std::size_t number = std::strtoul(error.c_str() + 5, nullptr, 10);
        Check(number >= 1 && number <= LineCount(content));
    }
}

// Entries given again at the end of an accepted file, under its sections opened once more, count
// with their last value.
void CheckLaterEntriesCount(std::string_view content, const TLanguageFile& file) {
    // The leading line break ends the input's last line. The section names differ in case, the key
    // has blanks around it, and the ID is given in hex: 0x1F is 31.
    const std::string extended = std::string(content) +
                                 "\n[constants]\n a_btn = \\sOK\\\\ \n[LANGUAGE]\nid=0x1F\n"
                                 "[Window]\nmainform.caption=T\\tM\n";
    const std::optional<TLanguageFile> overridden = ParseLanguageFile(extended);
    Check(overridden.has_value());
    CheckWellFormed(*overridden);
    Check(overridden->ID == 0x1F && overridden->Name == file.Name);
    const TConstants& table = TConstants::BuiltIn();
    TLanguageFile expected = file;
    expected.ID = 0x1F;
    const std::size_t button = *table.Find("A_BTN");
    auto constant = expected.Constants.begin();
    // Find the first constant whose table index is not below A_BTN's, and insert A_BTN there when
    // it is missing, so the expected list keeps table order.
    while (constant != expected.Constants.end() && *table.Find(constant->Name) < button) {
        ++constant;
    }
    if (constant == expected.Constants.end() || constant->Name != table.At(button).Name) {
        constant = expected.Constants.insert(constant, {table.At(button).Name, ""});
    }
    constant->Text = " OK\\";
    const TWindowText* caption = FindBuiltInWindowText("MainForm", TWindowProperty::Caption);
    Check(caption != nullptr);
    const std::span<const TWindowText> builtIn = BuiltInWindowTexts();
    // The caption's place in the built-in list, from the pointer difference, orders the window
    // texts the same way.
    const std::size_t captionIndex = static_cast<std::size_t>(caption - builtIn.data());
    auto windowText = expected.WindowTexts.begin();
    while (windowText != expected.WindowTexts.end() &&
           static_cast<std::size_t>(
               FindBuiltInWindowText(windowText->Object, windowText->Property) - builtIn.data()) <
               captionIndex) {
        ++windowText;
    }
    if (windowText == expected.WindowTexts.end() || windowText->Object != caption->Object ||
        windowText->Property != caption->Property) {
        windowText = expected.WindowTexts.insert(windowText, *caption);
    }
    windowText->Value = "T\tM";
    Check(SameFile(*overridden, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<TLanguageFile> file = ParseLanguageFile(content, &error);
    // Whether an error string is asked for must not change acceptance.
    Check(ParseLanguageFile(content).has_value() == file.has_value());
    if (!file) {
        CheckRefusal(content, error);
        return 0;
    }

    // A leading byte order mark is skipped before the UTF-8 check.
    const std::string_view text = content.starts_with("\xEF\xBB\xBF") ? content.substr(3) : content;
    Check(IsUtf8Text(text));
    CheckWellFormed(*file);

    const std::string written = Written(*file);
    const std::optional<TLanguageFile> again = ParseLanguageFile(written);
    // The layout Written produces must parse back to the same file.
    Check(again && SameFile(*again, *file));

    CheckLaterEntriesCount(content, *file);
    return 0;
}
