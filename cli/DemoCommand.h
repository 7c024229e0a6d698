#pragma once

#include <string>
#include <vector>

// sitewend-cli demo [QUERY] [search options]: serves the bundled demo site on a free port of
// 127.0.0.1 and searches it for QUERY with --show, in a temporary program folder (its own empty
// settings, histories and cache, removed at the end). Returns the search's exit status, or 2
// when the site cannot be found or served.
int RunDemoCommand(const std::vector<std::string>& args);

// The text of `sitewend-cli demo --help`.
extern const char* const DemoUsage;
