#pragma once

#include <optional>
#include <string>

#include "crawler/Dispatcher.h"
#include "search/session/Session.h"

// The progress of a search or a crawl on standard error, shown one of three ways:
// - standard error is a terminal: one live line, redrawn in place ("\r\033[K" and the text) at
//   the pace of TPacedProgress, a report held back being drawn by a timer of the loop once it is
//   due; other output sets the line aside (TProgressAside); Finish clears it;
// - standard error is no terminal: nothing while the work runs, one summary line at Finish;
// - off (--no-progress): nothing at all.
// A crawl report with every count zero that comes before anything has been shown (the counts a
// crawl resets to as it starts) is no event and shows nothing. The texts come from the language
// constants text looks up (ProgressText.h). Main thread of the loop only.
class TProgress {
  public:
    // shown is false for no progress output at all.
    TProgress(TDispatcher& loop, TConstantLookup text, bool shown);
    ~TProgress();

    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    // report is the latest state: drawn now when the pace allows, else when it falls due.
    void Update(const TProgressReport& report);
    // The progress is over: the live line is cleared, or the summary line printed. Later calls
    // and updates show nothing.
    void Finish();

  private:
    friend class TProgressAside;
    enum class TMode { Off, Live, Summary };

    void StepAside(int fd);
    void StepBack();
    void Draw(const TProgressReport& report);
    void DrawDue();
    void StopTimer();
    std::string LineOf(const TProgressReport& report) const;

    TDispatcher& Loop;
    TConstantLookup Text;
    TMode Mode;
    // Standard output writes on the same terminal as the live line.
    bool OutputOnLine = false;
    TPacedProgress Paced;
    int Timer = 0;  // the loop's timer that draws a held report, 0 when none runs
    std::optional<TProgressReport> Latest;
    std::string Line;    // the live line's text
    bool Shown = false;  // the live line is on the terminal's last line
    int Asides = 0;      // TProgressAside objects alive
    bool Finished = false;
};

// Sets the live progress line aside while its owner writes whole lines to fd (STDOUT_FILENO or
// STDERR_FILENO): the line is cleared when that output would land on it (standard error, or
// standard output on the same terminal) and drawn again below the output when the last aside
// goes. Nests. Standard output on another file never disturbs the line.
class TProgressAside {
  public:
    TProgressAside(TProgress& progress, int fd) : Progress(progress) { Progress.StepAside(fd); }
    ~TProgressAside() { Progress.StepBack(); }

    TProgressAside(const TProgressAside&) = delete;
    TProgressAside& operator=(const TProgressAside&) = delete;

  private:
    TProgress& Progress;
};
