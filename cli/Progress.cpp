/*
 * Implements TProgress, the progress display on standard error. The constructor picks the mode
 * once, from whether progress is wanted and whether standard error is a terminal. In live mode,
 * Update either draws a report at once or arms a single loop timer, and that timer's DrawDue draws
 * whatever TPacedProgress has held back. Draw fits the line to the terminal's width and writes it
 * only while no TProgressAside is open; StepAside and StepBack clear the line and restore it
 * around other output. Finish stops the timer, then either clears the live line or prints the
 * summary.
 */
#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <utility>

namespace {

// Whether the file descriptors a and b are one and the same terminal.
bool SameTerminal(int a, int b) {
    struct stat first {};
    struct stat second {};
    // isatty fails for a file or pipe, so only two terminals whose device numbers (st_rdev) are
    // equal count as one.
    return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
           first.st_rdev == second.st_rdev;
}

// text cut to fit columns - 1 characters (UTF-8 sequences kept whole), so that it never wraps
// onto a second row that "\r\033[K" would leave behind; as it is when columns is 0 (unknown).
std::string FitToColumns(const std::string& text, unsigned columns) {
    if (columns == 0) {
        return text;
    }
    unsigned characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte of the form 10xxxxxx continues a UTF-8 sequence; any other byte starts a
        // character.
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        // With columns 5 and text "abcdef", the fifth character starts at i 4, so "abcd" is
        // returned: 4 characters, one column left free.
        if (starts && ++characters == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

unsigned TerminalColumns() {
    winsize size{};
    // The result is 0 when standard error is no terminal or the ioctl fails, which FitToColumns
    // takes as an unknown width.
    return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool IsBlankCrawl(const TProgressReport& report) {
    return report.Kind == TSearchKind::Crawl && report.InQueue == 0 && report.Downloading == 0 &&
           report.ToAnalyze == 0 && report.Done == 0 && report.Retries == 0 && report.Errors == 0;
}

void Write(const std::string& text) {
    std::cerr << text << std::flush;
}

}  // namespace

TProgress::TProgress(TDispatcher& loop, TConstantLookup text, bool shown)
    : Loop(loop),
      Text(std::move(text)),
      Mode(!shown                       ? TMode::Off
           : isatty(STDERR_FILENO) == 1 ? TMode::Live
                                        : TMode::Summary),
      OutputOnLine(Mode == TMode::Live && SameTerminal(STDOUT_FILENO, STDERR_FILENO)) {}

TProgress::~TProgress() {
    StopTimer();
}

std::string TProgress::LineOf(const TProgressReport& report) const {
    if (report.Kind == TSearchKind::CacheSearch) {
        return CacheSearchProgressLine(Text, report.LineNumber, report.LineCount);
    }
    return CrawlProgressLine1(Text, report.InQueue, report.Downloading, report.ToAnalyze) + "   " +
           CrawlProgressLine2(Text, report.Done, report.Retries, report.Errors);
}

void TProgress::Update(const TProgressReport& report) {
    // The all-zero crawl report is dropped only while Latest is still unset; once something has
    // been recorded, zeros are shown.
    if (Mode == TMode::Off || Finished || (!Latest && IsBlankCrawl(report))) {
        return;
    }
    Latest = report;
    // Summary mode only keeps Latest, which Finish prints.
    if (Mode != TMode::Live) {
        return;
    }
    if (Paced.Offer(report)) {
        Draw(report);
    } else if (Timer == 0) {
        const auto wait = Paced.HeldDueIn().value_or(std::chrono::milliseconds(0));
        Timer = Loop.StartTimer(static_cast<int>(wait.count()), [this] { DrawDue(); });
    }
}

void TProgress::DrawDue() {
    // Timer is reset first so that a new timer can be started below, or by a later Update.
    StopTimer();
    if (const std::optional<TProgressReport> due = Paced.TakeDue()) {
        Draw(*due);
    } else if (const std::optional<std::chrono::milliseconds> wait = Paced.HeldDueIn()) {
        Timer = Loop.StartTimer(static_cast<int>(wait->count()), [this] { DrawDue(); });
    }
}

void TProgress::StopTimer() {
    if (Timer != 0) {
        Loop.StopTimer(Timer);
        Timer = 0;
    }
}

void TProgress::Draw(const TProgressReport& report) {
    Line = FitToColumns(LineOf(report), TerminalColumns());
    // While set aside, the line comes back with the last aside.
    if (Asides == 0) {
        Write("\r\033[K" + Line);
        Shown = true;
    }
}

void TProgress::StepAside(int fd) {
    ++Asides;
    if (Shown && (fd == STDERR_FILENO || OutputOnLine)) {
        Write("\r\033[K");
        Shown = false;
    }
}

void TProgress::StepBack() {
    // Asides is decremented before any early return, so nested asides stay counted. Nothing is
    // redrawn after Finish or before a first Draw.
    if (--Asides > 0 || Shown || Line.empty() || Finished) {
        return;
    }
    // What was written to standard output reaches the terminal before the line below it.
    if (OutputOnLine) {
        std::cout.flush();
    }
    Write("\r\033[K" + Line);
    Shown = true;
}

void TProgress::Finish() {
    if (Finished) {
        return;
    }
    Finished = true;
    StopTimer();
    if (Mode == TMode::Live && Shown) {
        Write("\r\033[K");
        Shown = false;
    } else if (Mode == TMode::Summary && Latest) {
        // A summary of a crawl prints only the done, retries and errors counts, not the queue
        // counts.
        Write((Latest->Kind == TSearchKind::CacheSearch
                   ? CacheSearchProgressLine(Text, Latest->LineNumber, Latest->LineCount)
                   : CrawlProgressLine2(Text, Latest->Done, Latest->Retries, Latest->Errors)) +
              "\n");
    }
}
