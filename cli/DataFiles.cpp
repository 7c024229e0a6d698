#include "cli/DataFiles.h"

#include <algorithm>
#include <system_error>

#include "search/lang/Languages.h"
#include "search/settings/SettingsFiles.h"

std::vector<std::filesystem::path> ReadOnlyDataFolders() {
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        folders.push_back(exe.parent_path());
    }
    for (const auto& folder : DataFolders()) {
        const bool known = std::any_of(folders.begin(), folders.end(), [&](const auto& seen) {
            std::error_code ignored;
            return seen == folder || std::filesystem::equivalent(seen, folder, ignored);
        });
        if (!known) {
            folders.push_back(folder);
        }
    }
    return folders;
}

void SelectInterfaceLanguage(int languageId) {
    TLanguageManager& languages = LangManager();
    if (languages.LanguageCount() == 1) {
        for (const auto& folder : ReadOnlyDataFolders()) {
            languages.ScanForLangFiles(folder);
        }
    }
    std::vector<int> ids;
    for (int i = 0; i < languages.LanguageCount(); ++i) {
        ids.push_back(languages.LanguageIDs(i));
    }
    languages.SetLanguageID(ids[StoredLanguageEntry(ids, languageId)]);
}
