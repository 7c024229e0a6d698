#pragma once

#include <string>
#include <string_view>

// The lines of failures and warnings on standard error, one format for every command:
// "sitewend-cli: " and what went wrong; a failed fetch as "sitewend-cli: URL: reason".

// "sitewend-cli: " followed by text.
std::string ConsoleMessageLine(std::string_view text);
// The line of a fetch of url that failed for reason: "sitewend-cli: URL: reason", the HTTP
// status code and a blank before the reason when the failure rests on one
// ("sitewend-cli: http://h/x: 404 Not Found"). Code 0 (no status: refused, no such host...)
// and 200 (a page cut short, a start page that is no HTML page: the reason says what went wrong)
// are not shown.
std::string FetchFailureConsoleLine(const std::string& url, unsigned code,
                                    const std::string& reason);
