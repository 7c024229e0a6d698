#pragma once

#include <filesystem>
#include <vector>

// Folders that may hold the program's read-only data (language files, the demo site), in lookup
// order: the executable's own folder (a build tree keeps them there), then DataFolders(); each
// folder once.
std::vector<std::filesystem::path> ReadOnlyDataFolders();

// Registers the language files of ReadOnlyDataFolders() with LangManager() and puts in force the
// language a stored LANGUAGE_ID selects (as the window does at start-up).
void SelectInterfaceLanguage(int languageId);
