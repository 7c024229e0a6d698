#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "crawler/Dispatcher.h"
#include "search/cache/CacheFileReader.h"

// Where a cache search reports, on the main thread: Started once, then Progress and TestPage for
// each index line in order, then Finished once (also after a stop).
class TCacheSearchSink {
  public:
    // The pass has begun; its first line follows in a later task.
    virtual void Started() = 0;
    // Line lineNumber (from 1) of lineCount is about to be tested.
    virtual void Progress(std::size_t lineNumber, std::size_t lineCount) = 0;
    // Tests index line, whose cached page is file, read through files.
    virtual void TestPage(const std::string& line, const std::string& file,
                          TCacheFileReader& files) = 0;
    // The pass has ended: every line was tested, or a stop came.
    virtual void Finished() = 0;

  protected:
    ~TCacheSearchSink() = default;
};

// The search over the page cache: walks the index lines of a start address and hands each line
// with its cached page to the sink, one slice of lines per task posted to the main loop, so the
// window stays responsive and a stop takes effect between two lines. Main thread only.
class TVSearchThread {
  public:
    // Starts the pass at once (its first step is posted). The pages lie under cacheDirPrefix (the
    // cache folder and '/'). The sink must outlive the pass or destroy this object first; after
    // the destruction nothing reaches it.
    TVSearchThread(TDispatcher& dispatcher, TCacheSearchSink& sink, std::string cacheDirPrefix,
                   std::vector<std::string> lines);
    ~TVSearchThread();
    TVSearchThread(const TVSearchThread&) = delete;
    TVSearchThread& operator=(const TVSearchThread&) = delete;

    // Ends the pass before its next line; the finish follows as usual.
    void Stop() { StopRequested = true; }
    bool Ended() const { return PassEnded; }

  private:
    void PostStep();
    void Step();

    TDispatcher& Dispatcher;
    TCacheSearchSink& Sink;
    std::string CacheDirPrefix;
    std::vector<std::string> Lines;
    TCacheFileReader Files;
    bool LegacyCache = false;  // the cache was written with the earlier names
    std::size_t Next = 0;
    bool Started = false;
    bool StopRequested = false;
    bool PassEnded = false;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
