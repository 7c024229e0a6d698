/*
 * Maps language identifiers to ISO codes through a fixed table of primary languages, and picks
 * from a list the first identifier whose code names the same language as a locale.
 */
#include "window/LanguageLocale.h"

#include <array>
#include <utility>

namespace {

// Primary language identifiers (the low ten bits of a language identifier) and their codes.
constexpr std::array<std::pair<int, const char*>, 36> PrimaryLanguages{{
    {0x01, "ar"}, {0x02, "bg"}, {0x03, "ca"}, {0x04, "zh"}, {0x05, "cs"}, {0x06, "da"},
    {0x07, "de"}, {0x08, "el"}, {0x09, "en"}, {0x0A, "es"}, {0x0B, "fi"}, {0x0C, "fr"},
    {0x0D, "he"}, {0x0E, "hu"}, {0x10, "it"}, {0x11, "ja"}, {0x12, "ko"}, {0x13, "nl"},
    {0x14, "nb"}, {0x15, "pl"}, {0x16, "pt"}, {0x18, "ro"}, {0x19, "ru"}, {0x1A, "hr"},
    {0x1B, "sk"}, {0x1D, "sv"}, {0x1F, "tr"}, {0x22, "uk"}, {0x23, "be"}, {0x24, "sl"},
    {0x25, "et"}, {0x26, "lv"}, {0x27, "lt"}, {0x29, "fa"}, {0x2A, "vi"}, {0x3F, "kk"},
}};

}  // namespace

QString IsoCodeOfLanguageId(int languageId) {
    // Drops the sublanguage bits: 1058 is 0x422, whose low ten bits give 0x22, which the table
    // maps to "uk".
    const int primary = languageId & 0x3FF;
    for (const auto& [id, code] : PrimaryLanguages) {
        if (id == primary) {
            return QString::fromLatin1(code);
        }
    }
    return {};
}

int LanguageIdForLocale(const std::vector<int>& languageIds, const QLocale& locale) {
    for (const int id : languageIds) {
        const QString code = IsoCodeOfLanguageId(id);
        // Only the language is compared, so a locale of any country matches; identifiers the table
        // lacks are skipped.
        if (!code.isEmpty() && QLocale(code).language() == locale.language()) {
            return id;
        }
    }
    return 0;
}
