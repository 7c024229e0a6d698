#pragma once

#include <filesystem>
#include <vector>

// The program's folder, where the settings file, errors.log and the default cache live: the
// SITEWEND_HOME environment variable when set; else the executable's folder when it is writable
// (a build tree); else $XDG_DATA_HOME/sitewend (default ~/.local/share/sitewend). A missing
// folder is created 0700 (with its missing parents); an existing one keeps its mode.
std::filesystem::path ProgramFolder();

// Folders holding read-only data (language files, help pages), in lookup order: the program's
// folder, then the installed data folder (<prefix>/share/sitewend).
std::vector<std::filesystem::path> DataFolders();
