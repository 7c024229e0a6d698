#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crawler/Dispatcher.h"
#include "search/CacheFileReader.h"

class TSearchSession;

// The search over the page cache: walks the index lines of a start address, tests each cached
// page with the session's query and lists the hits, one line per task posted to the main loop, so
// the window stays responsive and a stop takes effect between two lines. Announces its start and
// end through the session's working handler. Main thread only.
class TVSearchThread {
  public:
    // Starts the pass at once (its first step is posted); the session must outlive the pass or
    // destroy this object first.
    TVSearchThread(TDispatcher& dispatcher, TSearchSession& session,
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
    TSearchSession& Session;
    std::vector<std::string> Lines;
    TCacheFileReader Files;
    bool LegacyCache = false;  // the cache was written with the earlier names
    std::size_t Next = 0;
    bool Started = false;
    bool StopRequested = false;
    bool PassEnded = false;
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
