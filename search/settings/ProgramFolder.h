#pragma once

#include <filesystem>
#include <vector>

// The program's folder, where the settings file, errors.log and the default cache live: the
// SITEWEND_HOME environment variable when set; else the executable's folder when it is writable
// (a build tree); else $XDG_DATA_HOME/sitewend (default ~/.local/share/sitewend). A missing
// folder is created 0700 (with its missing parents); an existing one keeps its mode.
std::filesystem::path ProgramFolder();

// Folders that may hold read-only data (language files, help pages, the demo site), in lookup
// order, whatever SITEWEND_HOME says: the program's folder, the executable's folder (a build tree
// keeps them there), the data folder beside an installed executable (<exe>/../share/sitewend),
// then InstalledDataFolder(). Each folder once: one that is the same as an earlier one (the same
// path, or std::filesystem::equivalent) is left out. A folder is listed whether it exists or not.
std::vector<std::filesystem::path> DataFolders();

// The data folder of the installation the program was built for (<prefix>/share/sitewend of the
// configured install prefix), found even when the executable has been copied elsewhere.
std::filesystem::path InstalledDataFolder();
