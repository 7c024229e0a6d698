#pragma once

#include <memory>

#include "crawler/Dispatcher.h"

class THttpThread;

// The network side of a crawl: one thread that runs every fetch on one libcurl multi handle, so
// that connections (HTTP/1.1 kept alive, HTTP/2 streams multiplexed over one TLS connection), TLS
// sessions and DNS answers are reused from fetch to fetch, also from one crawl to the next. The
// fetches report to the main thread through the dispatcher's Post only, so no fetch ever waits
// for the main thread. The thread starts with the first fetch.
class TFetchEngine {
  public:
    // The dispatcher must outlive the engine.
    explicit TFetchEngine(TDispatcher& dispatcher);
    // Ends every fetch still running as an aborted failure (its end is posted as usual) and joins
    // the engine's thread. Main thread only.
    ~TFetchEngine();
    TFetchEngine(const TFetchEngine&) = delete;
    TFetchEngine& operator=(const TFetchEngine&) = delete;

    TDispatcher& Dispatcher() const;

    // Most connections open at once to one host (scheme, host and port); values below 1 count as
    // 1. Applies to connections opened from the next fetch on. Main thread only.
    void SetMaxHostConnections(int value);
    // Most requests that run at once on one HTTP/2 connection; values below 1 count as 1. The
    // server's own limit holds too: a request beyond both waits for a free stream or a new
    // connection within SetMaxHostConnections. Main thread only.
    void SetMaxStreams(int value);

    // Hands a fetch to the engine's thread, which runs it from now on. Main thread only.
    void Submit(std::shared_ptr<THttpThread> fetch);

    // The state the engine's thread and its fetches share; it lives as long as either does.
    struct TCore;
    // For the fetches: the shared state, and a wake-up of the engine's thread from any thread
    // (an abort to take into account).
    std::shared_ptr<TCore> CoreOf() const { return Core; }
    static void Wake(TCore& core);

  private:
    std::shared_ptr<TCore> Core;
};
