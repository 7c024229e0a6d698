/*
 * Decides when progress is redrawn: TProgressPace compares the time since the last draw with an
 * interval, and TPacedProgress uses it to draw each report at once or to hold the latest back
 * until the interval has passed.
 */
#include "search/session/ProgressPace.h"

#include <utility>

TProgressPace::TProgressPace(std::chrono::milliseconds interval, TClock clock)
    : Interval(interval), Clock(std::move(clock)) {}

std::chrono::steady_clock::time_point TProgressPace::Now() const {
    // An empty clock falls back to the steady clock.
    return Clock ? Clock() : std::chrono::steady_clock::now();
}

bool TProgressPace::Due() const {
    return !DrawnBefore || Now() - LastDrawn >= Interval;
}

std::chrono::milliseconds TProgressPace::UntilDue() const {
    if (Due()) {
        return std::chrono::milliseconds(0);
    }
    // Drawn at 1000 ms with a 100 ms interval and asked at 1040.3 ms, this gives ceil(59.7) = 60
    // ms.
    return std::chrono::ceil<std::chrono::milliseconds>(LastDrawn + Interval - Now());
}

void TProgressPace::Drawn() {
    DrawnBefore = true;
    LastDrawn = Now();
}

void TProgressPace::Restart() {
    DrawnBefore = false;
}

TPacedProgress::TPacedProgress(TProgressPace pace) : Pace(std::move(pace)) {}

bool TPacedProgress::Offer(const TProgressReport& report) {
    Latest = report;
    // Held only when a report of the same kind was drawn before and the interval has not passed; a
    // report of a new kind is drawn at once.
    Held = DrawnBefore && report.Kind == DrawnKind && !Pace.Due();
    if (!Held) {
        Pace.Drawn();
        DrawnBefore = true;
        DrawnKind = report.Kind;
    }
    return !Held;
}

std::optional<std::chrono::milliseconds> TPacedProgress::HeldDueIn() const {
    if (!Held) {
        return std::nullopt;
    }
    return Pace.UntilDue();
}

std::optional<TProgressReport> TPacedProgress::TakeDue() {
    if (!Held || !Pace.Due()) {
        return std::nullopt;
    }
    Held = false;
    Pace.Drawn();
    DrawnKind = Latest.Kind;
    return Latest;
}

std::optional<TProgressReport> TPacedProgress::Flush() {
    // The pace restarts even when nothing is held, so the next search's first report is drawn at
    // once.
    Pace.Restart();
    if (!Held) {
        return std::nullopt;
    }
    Held = false;
    return Latest;
}

TProgressReport CrawlProgressReport(int inQueue, int downloading, int toAnalyze, int done,
                                    int retries, int errors) {
    TProgressReport report;
    report.Kind = TSearchKind::Crawl;
    report.InQueue = inQueue;
    report.Downloading = downloading;
    report.ToAnalyze = toAnalyze;
    report.Done = done;
    report.Retries = retries;
    report.Errors = errors;
    return report;
}
