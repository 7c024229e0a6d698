#pragma once

#include <atomic>
#include <optional>

// Ctrl-C and SIGTERM while a command runs: the first one is recorded for the command's main loop
// to act on (stop the crawl, keep and print what was found, then end with InterruptStatus); a
// second one ends the process at once with the status of its signal.

// Installs the handlers and forgets any earlier request.
void CatchInterrupts();
// Restores the default handlers.
void ReleaseInterrupts();
// Whether an interrupt arrived since CatchInterrupts.
bool InterruptRequested();
// The flag InterruptRequested reads, for work that looks at it while it runs (a long match).
const std::atomic<bool>& InterruptFlag();
// The exit status of the first interrupt since CatchInterrupts, as a shell gives it to a process
// its signal ended: 128 + the signal's number (130 for SIGINT, 143 for SIGTERM); 0 without one.
int InterruptStatus();

// Whether standard output is a pipe or socket whose reader has gone (`... | head -1`), so that a
// failed write to it means the reader wants no more, not that something went wrong.
bool OutputReaderGone();

// The status a command ends with, after its last output was flushed, when it did not run to its
// own end: 2 when standard output failed other than by its reader going away (said on standard
// error unless outputBroken, a failure already said), the InterruptStatus after a signal; nullopt
// otherwise. readerGone: a failed write earlier found the reader gone.
std::optional<int> OutputOrInterruptStatus(bool outputBroken, bool readerGone);
