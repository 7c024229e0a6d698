#pragma once

#include <string>
#include <vector>

// sitewend-cli search START QUERY [options]: one search as the window runs it, from the command
// line, with the settings file and the page cache of the window. Returns the exit status: 0 when
// pages were found, 1 when none were, 2 when the options are wrong or the search cannot start.
int RunSearchCommand(const std::vector<std::string>& args);

// Whether the search options in args (a search's arguments other than START and QUERY) give the
// queries themselves, with -e or --query; false also when they do not parse.
bool SearchOptionsGiveQueries(const std::vector<std::string>& args);

// The text of `sitewend-cli search --help`.
extern const char* const SearchUsage;
