#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crawler/Dispatcher.h"
#include "search/text/PageMatcher.h"

// Where a cache search reports, on the main thread: Started once, then Progress and LineTested
// for each index line in the index's order, then Finished once (also after a stop).
class TCacheSearchSink {
  public:
    // The pass has begun; its first line follows in a later task.
    virtual void Started() = 0;
    // Line lineNumber (from 1) of lineCount is about to be told.
    virtual void Progress(std::size_t lineNumber, std::size_t lineCount) = 0;
    // Index line was tested: Hit when it is to be listed (its page holds a query, or with
    // Without holds none; without a pattern: when its page file exists), NoHit when not or when
    // the page cannot be read, Error with the error number when the match reached a limit
    // (reported once, naming line), Stopped when a stop cut its test short.
    virtual void LineTested(const std::string& line, const TMatchOutcome& outcome) = 0;
    // The pass has ended: every line was told, or a stop came.
    virtual void Finished() = 0;

  protected:
    ~TCacheSearchSink() = default;
};

// What each page of a cache search is tested for, as TPageMatcher takes it. Queries that leave
// no pattern (empty, or refused) list every line whose page file exists (with Without, none).
struct TCacheSearchQuery {
    TQuerySet Queries;
    bool StripTags = false;
    // The charset of a page whose record, byte order mark, meta tag and bytes name none.
    std::string DefaultCharset = "windows-1252";
    // A line is a hit when no query matches in its page (a page that cannot be read is none).
    bool Without = false;
};

// The search over the page cache: reads and tests the cached pages of the index lines of a start
// address on worker threads (std::thread::hardware_concurrency(), at least one, no more than
// there are lines), each with its own matcher and file reader, decoding each page by the
// Content-Type of its record (read only for a page whose charset matters), and tells the sink every
// line in the index's order on the main thread, through tasks posted to the dispatcher, a slice of
// lines per task so the main loop stays responsive. The workers test at most WindowLines lines
// beyond the last one told, so memory stays bounded and a stop leaves little work behind. Every
// public member runs on the main thread.
class TVSearchThread {
  public:
    // Lines the workers may test ahead of the main thread.
    static constexpr std::size_t WindowLines = 256;

    // Starts the pass at once: the workers start, the sink's Started is posted. The pages lie
    // under cacheDirPrefix (the cache folder and '/'). dispatcher and sink must outlive this
    // object; after its destruction nothing reaches the sink.
    TVSearchThread(TDispatcher& dispatcher, TCacheSearchSink& sink, std::string cacheDirPrefix,
                   std::vector<std::string> lines, TCacheSearchQuery query);
    // Stops the workers and waits for them: the stop cuts the match of the page each is testing
    // short, so at most the reading of one page per worker is waited for.
    ~TVSearchThread();
    TVSearchThread(const TVSearchThread&) = delete;
    TVSearchThread& operator=(const TVSearchThread&) = delete;

    // Ends the pass before its next line is told: the finish follows from the next loop round,
    // whatever the workers are doing. Nothing once the pass has ended.
    void Stop();
    // Finished has been told.
    bool Ended() const { return PassEnded; }
    // Number of worker threads.
    std::size_t Workers() const { return WorkerThreads.size(); }
    // Lines the workers have tested so far, told or not; never more than WindowLines beyond the
    // lines told.
    std::size_t TestedLines() const;

  private:
    // What the workers and the main thread share.
    struct TShared;

    // One worker's life: claims lines, tests their pages with a matcher and a file reader of its
    // own, and leaves the outcomes in shared; calls wakeMain when no step is pending and the lines
    // the main thread waits for have become ready (a few dozen in a row from the next one to tell,
    // or all that are left). Returns once every line is claimed or the pass is cancelled.
    static void Work(TShared& shared, const std::function<void()>& wakeMain);

    // Queues a Step on the main thread; any thread (the workers wake the main thread with it).
    void PostStep();
    // Tells the start, or the lines whose outcomes are ready, for a few milliseconds at most.
    void Step();
    // Cancels the workers and tells the finish.
    void EndPass();

    TDispatcher& Dispatcher;
    TCacheSearchSink& Sink;
    std::unique_ptr<TShared> Shared;
    std::vector<std::thread> WorkerThreads;
    std::size_t Next = 0;  // the next line to tell
    bool Started = false;
    bool StopRequested = false;
    bool PassEnded = false;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
