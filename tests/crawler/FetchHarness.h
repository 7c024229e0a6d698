#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "crawler/CrackUrl.h"
#include "crawler/EventLoop.h"
#include "crawler/HttpThread.h"

// Runs one fetch to its end on a private main loop and keeps everything it reported.
struct TFetchRecord {
    std::vector<int> Statuses;  // every OnStatus, in order
    int HeadersCalls = 0;
    std::string Head;
    std::string ContentType;
    long long ContentLength = -1;
    bool BodyDelivered = false;
    std::string Body;
    bool Terminated = false;
    bool Succeeded = false;
    bool NotHtml = false;
    int ReasonStatus = -1;  // the outcome's status
    std::string Reason;     // the outcome's reason
    THttpThread::TOutcome Outcome;
    std::chrono::milliseconds Elapsed{0};
    bool AllOnMainThread = true;
};

inline TFetchSettings DirectSettings(int timeOutSeconds = 20) {
    TFetchSettings settings;
    settings.ProxyType = PROXY_DIRECT;
    settings.TimeOut = timeOutSeconds;
    return settings;
}

// Callbacks that keep everything a fetch reports in record (which must outlive the fetch's
// reports), and note in it whether each ran on loop's main thread.
inline THttpThread::TCallbacks RecordingCallbacks(TFetchRecord& record, const TEventLoop& loop) {
    THttpThread::TCallbacks callbacks;
    auto onMain = [&record, &loop] {
        record.AllOnMainThread = record.AllOnMainThread && loop.IsMainThread();
    };
    callbacks.OnStatus = [&record, onMain](int status) {
        onMain();
        record.Statuses.push_back(status);
    };
    callbacks.OnHeaders = [&record, onMain](const std::string& head, const std::string& contentType,
                                            long long contentLength, int) {
        onMain();
        ++record.HeadersCalls;
        record.Head = head;
        record.ContentType = contentType;
        record.ContentLength = contentLength;
    };
    callbacks.OnBody = [&record, onMain](std::string body) {
        onMain();
        record.BodyDelivered = true;
        record.Body = std::move(body);
    };
    callbacks.OnTerminate = [&record, onMain](const THttpThread::TOutcome& outcome) {
        onMain();
        record.Terminated = true;
        record.Succeeded = outcome.Succeeded;
        record.NotHtml = outcome.NotHtml;
        record.ReasonStatus = outcome.Status;
        record.Reason = outcome.Reason;
        record.Outcome = outcome;
    };
    return callbacks;
}

// Fetches address with settings. onStarted (if given) runs on the main thread right after the
// start, with the fetch, e.g. to abort it later.
template <typename TOnStarted>
TFetchRecord RunFetch(const std::string& address, const TFetchSettings& settings,
                      const std::string& referer, TOnStarted onStarted) {
    TEventLoop loop;
    TFetchRecord record;
    TCrackUrl parts;
    parts.Crack(address);
    const THttpThread::TCallbacks callbacks = RecordingCallbacks(record, loop);
    const auto start = std::chrono::steady_clock::now();
    TFetchEngine engine(loop);
    auto fetch = THttpThread::Start(engine, parts, referer, settings,
                                    start + std::chrono::seconds(settings.TimeOut), callbacks,
                                    THttpThread::TRequest());
    onStarted(*fetch, loop);
    if (!loop.RunUntil([&] { return record.Terminated; }, std::chrono::seconds(60))) {
        // Never leave a thread behind that still reports to this loop.
        fetch->Abort();
        loop.RunUntil([&] { return record.Terminated; }, std::chrono::seconds(10));
    }
    record.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    fetch.reset();
    return record;
}

inline TFetchRecord RunFetch(const std::string& address, const TFetchSettings& settings,
                             const std::string& referer = "") {
    return RunFetch(address, settings, referer, [](THttpThread&, TEventLoop&) {});
}
