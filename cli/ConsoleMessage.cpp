/*
 * Builds the lines printed on standard error; a failed fetch shows its status code only when the
 * code is neither 0 nor 200.
 */
#include "cli/ConsoleMessage.h"

std::string ConsoleMessageLine(std::string_view text) {
    return "sitewend-cli: " + std::string(text);
}

std::string FetchFailureConsoleLine(const std::string& url, unsigned code,
                                    const std::string& reason) {
    const bool showCode = code != 0 && code != 200;
    return ConsoleMessageLine(url + ": " + (showCode ? std::to_string(code) + " " : "") + reason);
}
