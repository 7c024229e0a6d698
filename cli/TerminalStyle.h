#pragma once

// Whether text written to the file descriptor fd may carry ANSI colour and style sequences
// (bold and the like): fd is a terminal and the environment variable NO_COLOR is unset or empty.
// Cursor and erase sequences that redraw a line are not styles and need no such leave.
bool StylesAllowedOn(int fd);
