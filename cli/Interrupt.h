#pragma once

// Ctrl-C and SIGTERM while a command runs: the first one is recorded for the command's main loop
// to act on (stop the crawl); a second one ends the process at once with status 130.

// Installs the handlers and forgets any earlier request.
void CatchInterrupts();
// Restores the default handlers.
void ReleaseInterrupts();
// Whether an interrupt arrived since CatchInterrupts.
bool InterruptRequested();
