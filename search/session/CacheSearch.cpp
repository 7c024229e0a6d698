#include "search/session/CacheSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

#include "search/cache/CacheFileReader.h"
#include "search/cache/PageCache.h"
#include "search/cache/PageRecord.h"

namespace {

// Lines a worker claims at a time, and lines the main thread takes at a time.
constexpr std::size_t ClaimLines = 16;
constexpr std::size_t TakeLines = 64;
// A waiting main thread is woken once this many lines (or all that are left) are ready in a row
// from the next one to tell: a wake-up costs system calls on both sides, a few dozen lines cost
// the display nothing.
constexpr std::size_t WakeLines = 64;

}  // namespace

struct TVSearchThread::TShared {
    TShared(std::string cacheDirPrefix, std::vector<std::string> lines, TCacheSearchQuery query)
        : CacheDirPrefix(std::move(cacheDirPrefix)),
          Lines(std::move(lines)),
          Query(std::move(query)),
          Names(CacheNamesOf(CacheDirPrefix)) {}

    // Fixed before the workers start.
    const std::string CacheDirPrefix;
    const std::vector<std::string> Lines;
    const TCacheSearchQuery Query;
    const TCacheNames Names;  // the names the cache was written with

    std::mutex Lock;
    // Workers wait here for room in the window, or the end.
    std::condition_variable Room;
    // Guarded by Lock. Line i's outcome waits in slot i % WindowLines from the moment a worker
    // has tested it until the main thread takes it; lines [Taken, Taken + WindowLines) may be
    // claimed, so no two waiting outcomes share a slot.
    std::size_t NextClaim = 0;  // the first line no worker has claimed
    std::size_t Taken = 0;      // the first line the main thread has not taken
    std::array<TMatchOutcome, WindowLines> Outcomes{};
    std::array<bool, WindowLines> Ready{};
    // A step of the main thread is queued or running, and takes what is ready before it ends;
    // while it is, the workers post none. While none is, the main thread waits for WakeLines
    // lines in a row.
    bool StepPending = true;
    bool Cancelled = false;
    // Cancelled, read by the workers between two pages without the lock.
    std::atomic<bool> CancelSeen = false;
    std::atomic<std::size_t> Tested = 0;
};

void TVSearchThread::Work(TShared& shared, const std::function<void()>& wakeMain) {
    constexpr std::size_t Window = WindowLines;
    TPageMatcher matcher{TConstantLookup()};
    // A stop ends the page being tested, so the pass's end never waits for a long match.
    matcher.SetStopFlag(&shared.CancelSeen);
    matcher.CompileQueries(shared.Query.Queries);
    matcher.StripTagsForSearch = shared.Query.StripTags;
    matcher.DefaultCharset = shared.Query.DefaultCharset;
    const bool without = shared.Query.Without;
    TCacheFileReader files(shared.CacheDirPrefix);
    std::string buffer;
    const auto test = [&](const std::string& line) -> TMatchOutcome {
        try {
            const std::string path = CachedFileOf(shared.CacheDirPrefix, line, false, shared.Names);
            if (!matcher.PatternValid()) {
                return {
                    files.IsRegularFile(path) && !without ? TMatchResult::Hit : TMatchResult::NoHit,
                    0};
            }
            const std::optional<std::string_view> page = files.ReadInto(path, buffer);
            if (!page) {
                return {};
            }
            // The record is read only for a page whose charset matters.
            TMatchOutcome outcome = matcher.TestOutcome(*page, [&] {
                const auto record = ReadPageRecord(shared.CacheDirPrefix, PageRecordPathOf(path));
                return record ? record->ContentType : std::string();
            });
            if (without &&
                (outcome.Result == TMatchResult::Hit || outcome.Result == TMatchResult::NoHit)) {
                outcome.Result =
                    outcome.Result == TMatchResult::Hit ? TMatchResult::NoHit : TMatchResult::Hit;
            }
            return outcome;
        } catch (const std::exception&) {
            // No memory for the page: it counts as one that cannot be read.
            return {};
        }
    };

    const std::size_t lineCount = shared.Lines.size();
    std::array<TMatchOutcome, ClaimLines> outcomes{};
    for (;;) {
        std::size_t first = 0;
        std::size_t count = 0;
        {
            std::unique_lock lock(shared.Lock);
            shared.Room.wait(lock, [&] {
                return shared.Cancelled || shared.NextClaim >= lineCount ||
                       shared.NextClaim < shared.Taken + Window;
            });
            if (shared.Cancelled || shared.NextClaim >= lineCount) {
                return;
            }
            first = shared.NextClaim;
            count = std::min({ClaimLines, lineCount - first, shared.Taken + Window - first});
            shared.NextClaim += count;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (shared.CancelSeen.load(std::memory_order_relaxed)) {
                return;
            }
            outcomes[i] = test(shared.Lines[first + i]);
        }
        bool wake = false;
        {
            std::lock_guard lock(shared.Lock);
            for (std::size_t i = 0; i < count; ++i) {
                shared.Outcomes[(first + i) % Window] = outcomes[i];
                shared.Ready[(first + i) % Window] = true;
            }
            shared.Tested += count;
            if (!shared.StepPending && !shared.Cancelled) {
                const std::size_t wanted = std::min(WakeLines, lineCount - shared.Taken);
                std::size_t ready = 0;
                while (ready < wanted && shared.Ready[(shared.Taken + ready) % Window]) {
                    ++ready;
                }
                wake = wanted > 0 && ready == wanted;
                shared.StepPending = wake;
            }
        }
        if (wake) {
            wakeMain();
        }
    }
}

TVSearchThread::TVSearchThread(TDispatcher& dispatcher, TCacheSearchSink& sink,
                               std::string cacheDirPrefix, std::vector<std::string> lines,
                               TCacheSearchQuery query)
    : Dispatcher(dispatcher),
      Sink(sink),
      Shared(std::make_unique<TShared>(std::move(cacheDirPrefix), std::move(lines),
                                       std::move(query))) {
    // The step that tells the start; the workers post none while it is pending.
    PostStep();
    const std::size_t workers = std::min<std::size_t>(
        std::max(1U, std::thread::hardware_concurrency()), Shared->Lines.size());
    const std::function<void()> wakeMain = [this] { PostStep(); };
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            WorkerThreads.emplace_back(
                [shared = Shared.get(), wakeMain] { Work(*shared, wakeMain); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still search the whole cache; none cannot.
            if (WorkerThreads.empty()) {
                throw;
            }
            break;
        }
    }
}

TVSearchThread::~TVSearchThread() {
    {
        std::lock_guard lock(Shared->Lock);
        Shared->Cancelled = true;
        Shared->CancelSeen = true;
    }
    Shared->Room.notify_all();
    for (std::thread& worker : WorkerThreads) {
        worker.join();
    }
}

std::size_t TVSearchThread::TestedLines() const {
    return Shared->Tested;
}

void TVSearchThread::Stop() {
    if (PassEnded || StopRequested) {
        return;
    }
    StopRequested = true;
    // The pass may be waiting for a worker busy with a long page; the end does not.
    PostStep();
}

void TVSearchThread::PostStep() {
    Dispatcher.Post([this, alive = std::weak_ptr<int>(Alive)] {
        if (alive.lock()) {
            Step();
        }
    });
}

void TVSearchThread::EndPass() {
    {
        std::lock_guard lock(Shared->Lock);
        Shared->Cancelled = true;
        Shared->CancelSeen = true;
    }
    Shared->Room.notify_all();
    PassEnded = true;
    Sink.Finished();
}

void TVSearchThread::Step() {
    if (PassEnded) {
        return;
    }
    if (!Started) {
        Started = true;
        Sink.Started();
        PostStep();
        return;
    }
    const std::vector<std::string>& lines = Shared->Lines;
    // Lines are told in slices of a few milliseconds, so the loop still runs between two slices
    // (a stop request arrives there) while a large index does not pay a loop round per line.
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    std::array<TMatchOutcome, TakeLines> taken{};
    for (;;) {
        if (StopRequested || Next >= lines.size()) {
            EndPass();
            return;
        }
        std::size_t count = 0;
        {
            std::lock_guard lock(Shared->Lock);
            while (count < TakeLines && Shared->Ready[Shared->Taken % WindowLines]) {
                const std::size_t slot = Shared->Taken % WindowLines;
                taken[count++] = Shared->Outcomes[slot];
                Shared->Ready[slot] = false;
                ++Shared->Taken;
            }
            if (count == 0) {
                // The next line is still being tested; its worker posts the next step.
                Shared->StepPending = false;
                return;
            }
        }
        Shared->Room.notify_all();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = Next++;
            Sink.Progress(i + 1, lines.size());
            Sink.LineTested(lines[i], taken[k]);
            if (StopRequested) {
                EndPass();
                return;
            }
        }
        if (std::chrono::steady_clock::now() >= sliceEnd) {
            PostStep();
            return;
        }
    }
}
