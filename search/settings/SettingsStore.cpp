/*
 * Ties the option values to the crawler and the settings file: changes and loads push values into
 * Scan, and Load and Save clear the changed flag.
 */
#include "search/settings/SettingsStore.h"

#include <utility>

TSettingsStore::TSettingsStore(std::filesystem::path path, THttpScan& scan)
    : FilePath(std::move(path)), Scan(scan) {}

void TSettingsStore::OptionChanged(TSettingsOption option) {
    ApplyCrawlerOption(option, Values, Scan);
    // The search depth still reaches the crawler but never enables save or discard.
    if (option != TSettingsOption::SearchDepth) {
        ChangedFlag = true;
    }
}

TIniFileState TSettingsStore::Load() {
    const TIniFileState state = LoadSettings(FilePath, Values);
    ApplyCrawlerSettings(Values, Scan);
    ChangedFlag = false;
    return state;
}

bool TSettingsStore::Save(std::string* error) {
    const bool saved = SaveSettings(FilePath, Values, error);
    ChangedFlag = false;
    return saved;
}
