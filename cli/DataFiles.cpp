/*
 * Scans the data folders for language files only while LanguageCount() is 1. It then puts in force
 * the ID at the index StoredLanguageEntry picks for languageId from all registered IDs.
 */
#include "cli/DataFiles.h"

#include <vector>

#include "search/lang/Languages.h"
#include "search/settings/SettingsFiles.h"

void SelectInterfaceLanguage(int languageId) {
    TLanguageManager& languages = LangManager();
    if (languages.LanguageCount() == 1) {
        for (const auto& folder : DataFolders()) {
            languages.ScanForLangFiles(folder);
        }
    }
    std::vector<int> ids;
    for (int i = 0; i < languages.LanguageCount(); ++i) {
        ids.push_back(languages.LanguageIDs(i));
    }
    languages.SetLanguageID(ids[StoredLanguageEntry(ids, languageId)]);
}
