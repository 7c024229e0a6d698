#pragma once

#include <filesystem>
#include <string>

#include "search/settings/CrawlerSettings.h"
#include "search/settings/IniFile.h"
#include "search/settings/Settings.h"

class THttpScan;

// The settings page without its widgets: the option values, the settings file they are stored
// in, the crawler that receives the crawler options, and whether the save and discard buttons
// are enabled. Main thread only, like the crawler.
class TSettingsStore {
  public:
    // Holds defaults and pushes nothing until Load. scan must outlive the store.
    TSettingsStore(std::filesystem::path path, THttpScan& scan);

    const std::filesystem::path& Path() const { return FilePath; }
    // The values as the controls show them. The window writes a control's new value here and
    // then calls OptionChanged; it keeps LanguageId equal to the language in force.
    TSettings& Current() { return Values; }
    const TSettings& Current() const { return Values; }

    // True while the save and discard buttons are enabled: after an option change, until the
    // next Load, Discard or Save.
    bool Changed() const { return ChangedFlag; }

    // Call after option's value in Current() has changed: pushes it into the crawler as the
    // control's change handler does (ApplyCrawlerOption) and enables save and discard, except
    // for the search depth, which is no setting.
    void OptionChanged(TSettingsOption option);

    // Reads the file into Current() (SearchDepth stays), pushes every crawler option and
    // disables save and discard. The window then selects the stored language
    // (StoredLanguageEntry). Returns what was found at the path.
    TIniFileState Load();
    // Load: reverts every setting and the crawler's properties to the stored values.
    TIniFileState Discard() { return Load(); }

    // SaveSettings of Current() and disables save and discard, also when the save failed.
    bool Save(std::string* error = nullptr);

  private:
    std::filesystem::path FilePath;
    THttpScan& Scan;
    TSettings Values;
    bool ChangedFlag = false;
};
