/*
 * Decides whether output to a file descriptor may carry ANSI styles.
 */
#include "cli/TerminalStyle.h"

#include <unistd.h>

#include <cstdlib>

bool StylesAllowedOn(int fd) {
    const char* const noColor = std::getenv("NO_COLOR");
    return isatty(fd) == 1 && (noColor == nullptr || noColor[0] == '\0');
}
