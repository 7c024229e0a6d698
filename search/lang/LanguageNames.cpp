/*
 * Maps a Windows-style language identifier to the language's name written in that language. A
 * fixed table sorted by identifier is searched by binary search, and identifiers the table lacks
 * give an empty string.
 */
#include "search/lang/LanguageNames.h"

#include <algorithm>
#include <iterator>

namespace {

// One table row: an identifier and its UTF-8 native name.
struct TLanguageName {
    int Id;
    const char* Name;
};

// Ascending by identifier.
constexpr TLanguageName Names[] = {
    {1025, "العربية"},
    {1026, "Български"},
    {1027, "Català"},
    {1028, "中文（繁體）"},
    {1029, "Čeština"},
    {1030, "Dansk"},
    {1031, "Deutsch"},
    {1032, "Ελληνικά"},
    {1033, "English"},
    {1034, "Español (tradicional)"},
    {1035, "Suomi"},
    {1036, "Français"},
    {1037, "עברית"},
    {1038, "Magyar"},
    {1039, "Íslenska"},
    {1040, "Italiano"},
    {1041, "日本語"},
    {1042, "한국어"},
    {1043, "Nederlands"},
    {1044, "Norsk bokmål"},
    {1045, "Polski"},
    {1046, "Português (Brasil)"},
    {1048, "Română"},
    {1049, "Русский"},
    {1050, "Hrvatski"},
    {1051, "Slovenčina"},
    {1052, "Shqip"},
    {1053, "Svenska"},
    {1054, "ไทย"},
    {1055, "Türkçe"},
    {1056, "اردو"},
    {1057, "Bahasa Indonesia"},
    {1058, "Українська"},
    {1059, "Беларуская"},
    {1060, "Slovenščina"},
    {1061, "Eesti"},
    {1062, "Latviešu"},
    {1063, "Lietuvių"},
    {1065, "فارسی"},
    {1066, "Tiếng Việt"},
    {1067, "Հայերեն"},
    {1068, "Azərbaycan"},
    {1071, "Македонски"},
    {1079, "ქართული"},
    {1081, "हिन्दी"},
    {1086, "Bahasa Melayu"},
    {1087, "Қазақ тілі"},
    {1091, "Oʻzbek"},
    {1092, "Татар"},
    {2052, "中文（简体）"},
    {2057, "English (United Kingdom)"},
    {2068, "Norsk nynorsk"},
    {2070, "Português (Portugal)"},
    {2074, "Srpski"},
    {3082, "Español"},
    {3098, "Српски"},
};

}  // namespace

// lower_bound needs Names strictly ascending by Id; a row out of order would make lookups miss. It
// lands on the first row with Id not below languageId, so 1047 lands on 1048 and, the Ids
// differing, yields an empty string.
std::string NativeLanguageName(int languageId) {
    const auto it =
        std::lower_bound(std::begin(Names), std::end(Names), languageId,
                         [](const TLanguageName& entry, int id) { return entry.Id < id; });
    return it != std::end(Names) && it->Id == languageId ? it->Name : std::string();
}
