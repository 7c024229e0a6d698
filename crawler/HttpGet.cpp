/*
 * Runs one slot's fetch on the engine and brings its results back to the slot on the main thread.
 * Fetch clears the slot's previous results, makes a fresh shared Link to the slot and starts a
 * THttpThread whose callbacks reach the slot only through a weak copy of that link. OnTerminate
 * copies the outcome, drops the thread and marks the slot Finished. JoinThread aborts a running
 * thread and waits for it while running the dispatcher's pending work. EndFetch uses JoinThread to
 * mark as aborted a slot whose end was not delivered.
 */
#include "crawler/HttpGet.h"

#include <chrono>
#include <thread>
#include <utility>

THttpGet::THttpGet(TFetchEngine& engine) : Engine(engine), Dispatcher(engine.Dispatcher()) {}

THttpGet::~THttpGet() {
    // Nulling the link first makes callbacks delivered during the join below find no slot, so the
    // loop waits for the thread itself to end.
    if (Link) {
        *Link = nullptr;
    }
    JoinThread();
}

bool THttpGet::JoinThread() {
    if (!Thread) {
        return false;
    }
    Thread->Abort();
    while (!Thread->Ended()) {
        Dispatcher.ProcessPending();
        // ProcessPending may have delivered OnTerminate, which resets Thread, so it must be
        // checked again before being read.
        if (!Thread) {
            return false;  // its end was delivered meanwhile
        }
        if (!Thread->Ended()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Thread.reset();
    return true;
}

void THttpGet::EndFetch() {
    // False means no thread ran or its end was delivered, and the slot already holds the real
    // outcome.
    if (!JoinThread()) {
        return;
    }
    // The end the fetch posted has not run yet; it may never run (a dispatcher that has shut
    // down drops it). The slot takes the fetch as aborted now, and the late delivery finds no slot.
    if (Link) {
        *Link = nullptr;
        Link.reset();
    }
    Succeeded = false;
    NotHtml = false;
    Reason = "aborted";
    ReasonStatus = 0;
    PageAddress.clear();
    ClearOutcome();
    SlotState = Finished;
}

void THttpGet::Fetch() {
    if (!Address.Valid) {
        SlotState = Idle;
        return;
    }
    // A call while a thread still runs starts nothing and leaves the running fetch's fields as
    // they are.
    if (Thread) {
        return;
    }
    SlotState = Running;
    Succeeded = false;
    NotHtml = false;
    Reason.clear();
    ReasonStatus = 0;
    PageAddress.clear();
    ClearOutcome();
    Status = 0;
    ContentLength = 0;
    Head.clear();
    Body.clear();

    // Detaches the previous fetch's callbacks: a late delivery from it finds null and cannot
    // overwrite this fetch's fields.
    if (Link) {
        *Link = nullptr;
    }
    Link = std::make_shared<THttpGet*>(this);
    // The callbacks hold only a weak copy, so once the slot drops or replaces Link, lock fails and
    // the callback does nothing.
    std::weak_ptr<THttpGet*> weak = Link;
    // Every callback runs on the main thread and finds its slot, unless the slot is gone or has
    // moved on to another fetch.
    auto slotOf = [weak]() -> THttpGet* {
        const auto link = weak.lock();
        return link ? *link : nullptr;
    };
    THttpThread::TCallbacks callbacks;
    callbacks.OnStatus = [slotOf](int status) {
        if (THttpGet* slot = slotOf()) {
            slot->Status = status;
        }
    };
    callbacks.OnHeaders = [slotOf](const std::string& head, const std::string&,
                                   long long contentLength, int status) {
        if (THttpGet* slot = slotOf()) {
            slot->ContentLength = contentLength;
            slot->Head = head;
            if (slot->OnHeaders) {
                slot->OnHeaders(*slot, status);
            }
        }
    };
    callbacks.OnBody = [slotOf](std::string body) {
        if (THttpGet* slot = slotOf()) {
            slot->Body = std::move(body);
        }
    };
    callbacks.OnTerminate = [slotOf](const THttpThread::TOutcome& outcome) {
        if (THttpGet* slot = slotOf()) {
            slot->Succeeded = outcome.Succeeded;
            slot->NotHtml = outcome.NotHtml;
            slot->Reason = outcome.Reason;
            slot->ReasonStatus = outcome.Status;
            slot->PageAddress = outcome.FinalAddress;
            slot->RetryAfter = outcome.RetryAfter;
            slot->Cut = outcome.Cut;
            slot->NoRetry = outcome.NoRetry;
            slot->ContentType = outcome.ContentType;
            slot->NotModified = outcome.NotModified;
            slot->ETag = outcome.ETag;
            slot->LastModified = outcome.LastModified;
            slot->Multiplexed = outcome.Multiplexed;
            // Thread is reset before OnFinished, so OnFinished may call Fetch again, which would
            // otherwise return at once.
            slot->Thread.reset();
            slot->SlotState = Finished;
            if (slot->OnFinished) {
                slot->OnFinished(*slot);
            }
        }
    };
    // One deadline covers the whole fetch: with TimeOut 30, it ends 30 seconds after this line
    // however the time is spent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Settings.TimeOut);
    THttpThread::TRequest request;
    request.AcceptAnyType = AcceptAnyType;
    request.IfNoneMatch = IfNoneMatch;
    request.IfModifiedSince = IfModifiedSince;
    Thread = THttpThread::Start(Engine, Address, Referer, Settings, deadline, std::move(callbacks),
                                std::move(request));
}

void THttpGet::Abort() {
    if (Thread) {
        Thread->Abort();
    }
}

// Covers the outcome fields that Fetch and EndFetch do not reset themselves, so no value from an
// earlier fetch outlives a new one.
void THttpGet::ClearOutcome() {
    RetryAfter.clear();
    Cut = false;
    NoRetry = false;
    ContentType.clear();
    NotModified = false;
    ETag.clear();
    LastModified.clear();
    Multiplexed = false;
}
