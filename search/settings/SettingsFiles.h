#pragma once

// The user's settings and histories: the program's folder, the INI file and the option values
// stored in it, the options pushed into the crawler, the settings page's store, and the
// histories of start addresses and queries.

#include "search/settings/CrawlerSettings.h"
#include "search/settings/History.h"
#include "search/settings/IniFile.h"
#include "search/settings/ProgramFolder.h"
#include "search/settings/Settings.h"
#include "search/settings/SettingsStore.h"
