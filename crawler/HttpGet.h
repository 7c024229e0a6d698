#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crawler/CrackUrl.h"
#include "crawler/CrawlTypes.h"
#include "crawler/Dispatcher.h"
#include "crawler/FetchEngine.h"
#include "crawler/HttpThread.h"

// States of a download slot.
enum TSlotState : std::uint8_t {
    Disabled = 0,   // beyond the wanted number of slots, waiting to be removed
    Idle = 1,       // free
    Assigning = 2,  // taking an address
    Running = 3,    // its fetch runs
    Finished = 4,   // its fetch has ended; outcome not yet examined
    Received = 5,   // complete HTML response; status not yet examined
    Failed = 6      // the attempt failed; retry decision pending
};

// A download slot: the main thread's side of one fetch. Its fields are written only on the main
// thread, by the scheduler and by the fetch's callbacks.
class THttpGet {
  public:
    // The engine runs the slot's fetches; it must outlive the slot.
    explicit THttpGet(TFetchEngine& engine);
    // Aborts a fetch still running and waits for it to end, as EndFetch does; its callbacks find
    // no slot from the start of the destruction on.
    ~THttpGet();
    THttpGet(const THttpGet&) = delete;
    THttpGet& operator=(const THttpGet&) = delete;

    // Starts the fetch of the slot's address with its settings. An address that did not split
    // sends the slot back to Idle; a slot whose fetch still runs is not started again.
    void Fetch();
    // Ends a running fetch at once (it then finishes as a failure).
    void Abort();
    // Aborts a running fetch and returns once it has made its last call into the dispatcher; no
    // deadline, the abort makes it short. The dispatcher's pending work runs meanwhile (and may
    // deliver the fetch's end as usual). A fetch whose end has not been delivered by then is taken
    // as an aborted failure: the slot is Finished, OnFinished does not run, and the late delivery
    // finds no slot. Main thread only.
    void EndFetch();
    // A fetch of this slot has not yet ended.
    bool ThreadRuns() const { return Thread != nullptr; }

    TCrackUrl Address;  // split of the address the slot works on
    // The address the last fetch's response came from: Address.Url, or where its redirects led.
    // Empty while a fetch runs.
    std::string PageAddress;
    TFetchSettings Settings;
    std::string Referer;
    int Depth = 0;
    int Attempts = 0;
    TSlotState SlotState = Idle;

    int Status = 0;  // HTTP status of the current fetch, 0 until one is received
    std::string Head;
    long long ContentLength = 0;
    std::string Body;
    bool Succeeded = false;
    bool NotHtml = false;
    // How the last fetch ended, empty while it runs: the status text of the response it rests
    // on, or why it failed without one ("timed out", "connection refused", ...).
    std::string Reason;
    int ReasonStatus = 0;  // the status Reason belongs to; 0 for a failure without one
    // The Retry-After value of the last fetch's final response, as sent; empty without one.
    std::string RetryAfter;
    // The body ended before the length the server announced (the connection closed early); what
    // came is kept in Body and the fetch counts as received.
    bool Cut = false;
    // The last fetch failed in a way a new attempt would repeat (see THttpThread::TOutcome): the
    // retry decision gives the address up at once.
    bool NoRetry = false;
    // With NotHtml: the Content-Type the response named.
    std::string ContentType;

    // The last fetch's conditional request was answered 304: the copy the validators came from
    // is current, and Body is empty.
    bool NotModified = false;
    // The validators of the last fetch's response, as sent; empty without them.
    std::string ETag;
    std::string LastModified;
    // The last fetch's response came over HTTP/2 or later, whose connection carries many requests
    // at once.
    bool Multiplexed = false;
    // Set by the download manager with the address: the fetch runs as one of the streams of a
    // connection its host already multiplexes, and takes no connection of its own.
    bool Stream = false;

    // Read the next fetch's body whatever its Content-Type (robots.txt is plain text). Set before
    // Fetch; the download manager clears it when the slot takes an address.
    bool AcceptAnyType = false;
    // Validators of a kept copy of the address, sent with the next fetch (If-None-Match,
    // If-Modified-Since); empty: not sent. Set before Fetch; cleared when the slot takes an
    // address.
    std::string IfNoneMatch;
    std::string IfModifiedSince;

    // Runs when the response headers of a fetch have been accepted; may be empty.
    std::function<void(THttpGet& slot, int status)> OnHeaders;
    // Runs when the slot's fetch has ended (the slot is then Finished); may be empty.
    std::function<void(THttpGet& slot)> OnFinished;

  private:
    // Aborts the running fetch and runs the dispatcher's pending work until it has made its last
    // call into it. Returns whether the fetch was let go here (its end not delivered meanwhile).
    bool JoinThread();
    // Empties what a fetch's end tells beyond success and reason.
    void ClearOutcome();

    TFetchEngine& Engine;
    TDispatcher& Dispatcher;
    std::shared_ptr<THttpThread> Thread;
    // Shared with the running fetch's callbacks, which do nothing once it is cut loose.
    std::shared_ptr<THttpGet*> Link;
};
