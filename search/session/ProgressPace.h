#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "search/session/SearchView.h"

// When a progress display redraws: an update is drawn at once when nothing has been drawn yet
// (since construction or Restart) or when at least the interval has passed since the last draw;
// the updates in between are held back until the interval has passed (UntilDue tells when). Pure
// logic over the clock it is given; one thread.
class TProgressPace {
  public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;

    // Ten draws a second at most.
    static constexpr std::chrono::milliseconds DefaultInterval{100};

    // clock tells the time now; an empty one stands for std::chrono::steady_clock::now.
    explicit TProgressPace(std::chrono::milliseconds interval = DefaultInterval,
                           TClock clock = TClock());

    // Whether an update that comes now is to be drawn now. Changes nothing.
    bool Due() const;
    // How long until an update is due: zero when Due(), else the rest of the interval since the
    // last draw, rounded up to whole milliseconds. Changes nothing.
    std::chrono::milliseconds UntilDue() const;
    // The owner drew an update now: the next one is due an interval later.
    void Drawn();
    // Forgets the last draw: the next update is due at once.
    void Restart();

  private:
    std::chrono::steady_clock::time_point Now() const;

    std::chrono::milliseconds Interval;
    TClock Clock;
    bool DrawnBefore = false;
    std::chrono::steady_clock::time_point LastDrawn{};
};

// One progress report of a search as the session tells it to its view: the crawl's counts
// (TSearchView::CrawlProgress) or the cache search's line (TSearchView::CacheSearchProgress).
struct TProgressReport {
    TSearchKind Kind = TSearchKind::Crawl;
    int InQueue = 0;
    int Downloading = 0;
    int ToAnalyze = 0;
    int Done = 0;
    int Retries = 0;
    int Errors = 0;
    std::size_t LineNumber = 0;
    std::size_t LineCount = 0;

    bool operator==(const TProgressReport&) const = default;
};

// The report of a crawl's counts, as TSearchView::CrawlProgress tells them.
TProgressReport CrawlProgressReport(int inQueue, int downloading, int toAnalyze, int done,
                                    int retries, int errors);

// The reports of a search on their way to a display that shows them at a pace (TProgressPace):
// keeps the latest report and says which ones to draw as they come. A report held back is due
// once the pace's interval has passed: the owner sets a single-shot timer for HeldDueIn() and
// draws what TakeDue gives when it fires, so what the display shows is never older than the
// interval, and it never redraws more often than the pace allows. A report of another kind than
// the last one drawn (a cache search after a crawl) is drawn at once. No report is given to be
// drawn twice. One thread.
class TPacedProgress {
  public:
    explicit TPacedProgress(TProgressPace pace = TProgressPace());

    // report is the latest; true when it is to be drawn now (it then counts as drawn), false when
    // it is held back (it replaces any report held before).
    bool Offer(const TProgressReport& report);
    // How long until the report held back is due (zero when it is due now); nullopt when none is
    // held. Changes nothing.
    std::optional<std::chrono::milliseconds> HeldDueIn() const;
    // The report held back when it is due now, to be drawn now (it then counts as drawn); nullopt
    // when none is held, or the one held is not due yet (a timer that fired early: ask HeldDueIn
    // again).
    std::optional<TProgressReport> TakeDue();
    // The end of the reports (the search finished): the latest report when it was held back, to
    // be drawn now; nullopt when the last one was drawn, or none came. The next report is drawn
    // at once.
    std::optional<TProgressReport> Flush();

  private:
    TProgressPace Pace;
    TProgressReport Latest;
    bool Held = false;
    bool DrawnBefore = false;
    TSearchKind DrawnKind = TSearchKind::Crawl;
};
