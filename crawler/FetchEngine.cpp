/*
 * Runs the transfers of submitted fetches on one worker thread through a libcurl multi handle.
 * Submit appends a fetch to Incoming under the lock and wakes the multi. On the first Submit, the
 * worker thread starts. Each round it swaps Incoming out, applies changed connection and stream
 * limits, begins new fetches, cancels aborted or overdue ones, drives the transfers and passes
 * each finished one to EngineDone. It then polls until network activity, a wake-up or the nearest
 * deadline. The destructor sets Stopping, wakes and joins the thread, then cancels fetches handed
 * over after the thread's last look.
 */
#include "crawler/FetchEngine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <curl/curl.h>

#include "crawler/CrawlTypes.h"
#include "crawler/HttpThread.h"

namespace {

// curl_global_init must not run on two threads at once, so call_once makes it run once per
// process, however many engines are built.
void EnsureCurlInitialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The engine's shared state. Incoming and Stopping are guarded by Mutex; Multi's wake-up may be
// called from any thread; the rest belongs to the engine's thread.
struct TFetchEngine::TCore {
    explicit TCore(TDispatcher& dispatcher) : Dispatcher(dispatcher) {
        EnsureCurlInitialized();
        Multi = curl_multi_init();
        Share = curl_share_init();
        if (Share != nullptr) {
            // One thread uses the share, so it needs no lock functions.
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    ~TCore() {
        curl_multi_cleanup(Multi);
        curl_share_cleanup(Share);
    }
    TCore(const TCore&) = delete;
    TCore& operator=(const TCore&) = delete;

    // The engine's thread: takes new fetches, runs the transfers, ends what is done, aborted or
    // past its deadline, until the engine stops.
    void Run();

    TDispatcher& Dispatcher;
    CURLM* Multi = nullptr;
    CURLSH* Share = nullptr;
    std::mutex Mutex;
    std::vector<std::shared_ptr<THttpThread>> Incoming;
    bool Stopping = false;
    // Setters write these from any thread and the worker reads them once per round, hence atomics.
    std::atomic<int> MaxHostConnections{1};
    std::atomic<int> MaxStreams{DefaultStreamsPerConnection};
    std::thread Worker;
};

void TFetchEngine::TCore::Run() {
    std::vector<std::shared_ptr<THttpThread>> active;
    // The setters clamp to at least 1, so these zeros never match a setting, and the first round
    // always applies both limits.
    int appliedLimit = 0;
    int appliedStreams = 0;
    // Removes by moving the last entry into index, so active keeps no order and a fetch ends
    // through EngineEnd as it leaves.
    const auto end = [&active](std::size_t index, THttpThread::TOutcome outcome) {
        active[index]->EngineEnd(std::move(outcome));
        active[index] = std::move(active.back());
        active.pop_back();
    };
    for (;;) {
        std::vector<std::shared_ptr<THttpThread>> taken;
        bool stopping = false;
        {
            std::lock_guard lock(Mutex);
            taken.swap(Incoming);
            stopping = Stopping;
        }
        if (const int limit = MaxHostConnections; limit != appliedLimit) {
            curl_multi_setopt(Multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(limit));
            // Kept connections are not closed when fewer transfers run for a moment (libcurl
            // would size its cache by the transfers running).
            curl_multi_setopt(Multi, CURLMOPT_MAXCONNECTS,
                              static_cast<long>(std::max(limit * 4, 32)));
            appliedLimit = limit;
        }
        if (const int streams = MaxStreams; streams != appliedStreams) {
            curl_multi_setopt(Multi, CURLMOPT_MAX_CONCURRENT_STREAMS, static_cast<long>(streams));
            appliedStreams = streams;
        }
        // While stopping, new fetches are cancelled rather than begun. A fetch whose EngineBegin
        // already yields an outcome ends at once and never enters active.
        for (auto& fetch : taken) {
            std::optional<THttpThread::TOutcome> outcome =
                stopping ? std::optional(fetch->EngineCancel(Multi, "aborted"))
                         : fetch->EngineBegin(Multi, Share);
            if (outcome) {
                fetch->EngineEnd(std::move(*outcome));
            } else {
                active.push_back(std::move(fetch));
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // Counting down makes the swap-removal in end safe: the entry moved into slot i has
        // already been checked.
        for (std::size_t i = active.size(); i-- > 0;) {
            THttpThread& fetch = *active[i];
            if (stopping || fetch.AbortRequested()) {
                end(i, fetch.EngineCancel(Multi, "aborted"));
            } else if (now >= fetch.DeadlineOf()) {
                end(i, fetch.EngineCancel(Multi, "timed out"));
            }
        }
        if (stopping) {
            return;
        }
        int running = 0;
        curl_multi_perform(Multi, &running);
        int queued = 0;
        // Only completion messages matter; an easy handle that no active fetch owns is skipped.
        while (CURLMsg* message = curl_multi_info_read(Multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            void* const easy = message->easy_handle;
            const CURLcode result = message->data.result;
            const auto at = std::find_if(active.begin(), active.end(), [easy](const auto& fetch) {
                return fetch->EngineEasy() == easy;
            });
            if (at == active.end()) {
                continue;
            }
            // An empty outcome leaves the fetch in active for later rounds.
            std::optional<THttpThread::TOutcome> outcome = (*at)->EngineDone(Multi, Share, result);
            if (outcome) {
                end(static_cast<std::size_t>(at - active.begin()), std::move(*outcome));
            }
        }
        // Wait for the network, a wake-up, or the next deadline.
        long long waitMs = 1000;
        const auto after = std::chrono::steady_clock::now();
        for (const auto& fetch : active) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(fetch->DeadlineOf() - after);
            waitMs = std::min<long long>(waitMs, std::max<long long>(left.count() + 1, 0));
        }
        // curl_multi_wakeup from Submit or the destructor makes this return early.
        curl_multi_poll(Multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

TFetchEngine::TFetchEngine(TDispatcher& dispatcher) : Core(std::make_shared<TCore>(dispatcher)) {}

TFetchEngine::~TFetchEngine() {
    {
        std::lock_guard lock(Core->Mutex);
        Core->Stopping = true;
    }
    // Interrupts a poll in progress so the thread sees Stopping now rather than after up to a
    // second.
    Wake(*Core);
    if (Core->Worker.joinable()) {
        Core->Worker.join();
    }
    // Fetches handed over after the thread's last look end here.
    std::vector<std::shared_ptr<THttpThread>> left;
    {
        std::lock_guard lock(Core->Mutex);
        left.swap(Core->Incoming);
    }
    for (auto& fetch : left) {
        fetch->EngineEnd(fetch->EngineCancel(Core->Multi, "aborted"));
    }
}

TDispatcher& TFetchEngine::Dispatcher() const {
    return Core->Dispatcher;
}

void TFetchEngine::SetMaxHostConnections(int value) {
    // Values below 1 are taken as 1.
    Core->MaxHostConnections = std::max(value, 1);
}

void TFetchEngine::SetMaxStreams(int value) {
    Core->MaxStreams = std::max(value, 1);
}

void TFetchEngine::Wake(TCore& core) {
    if (core.Multi != nullptr) {
        curl_multi_wakeup(core.Multi);
    }
}

void TFetchEngine::Submit(std::shared_ptr<THttpThread> fetch) {
    bool first = false;
    {
        std::lock_guard lock(Core->Mutex);
        // Only the fetch that makes Incoming non-empty sends a wake-up.
        first = Core->Incoming.empty();
        Core->Incoming.push_back(std::move(fetch));
    }
    // The thread gets the core by plain pointer. The core outlives it because the destructor joins
    // the thread before Core is released.
    if (!Core->Worker.joinable()) {
        Core->Worker = std::thread([core = Core.get()] { core->Run(); });
    }
    // Fetches handed over while earlier ones still wait are taken with them, on the wake-up
    // those earlier ones sent.
    if (first) {
        Wake(*Core);
    }
}
