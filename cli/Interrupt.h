#pragma once

#include <atomic>

// Ctrl-C and SIGTERM while a command runs: the first one is recorded for the command's main loop
// to act on (stop the crawl); a second one ends the process at once with status 130.

// Installs the handlers and forgets any earlier request.
void CatchInterrupts();
// Restores the default handlers.
void ReleaseInterrupts();
// Whether an interrupt arrived since CatchInterrupts.
bool InterruptRequested();
// The flag InterruptRequested reads, for work that looks at it while it runs (a long match).
const std::atomic<bool>& InterruptFlag();
