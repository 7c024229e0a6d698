#include "search/session/CacheSearch.h"

#include <chrono>
#include <utility>

#include "search/cache/PageCache.h"

TVSearchThread::TVSearchThread(TDispatcher& dispatcher, TCacheSearchSink& sink,
                               std::string cacheDirPrefix, std::vector<std::string> lines)
    : Dispatcher(dispatcher),
      Sink(sink),
      CacheDirPrefix(std::move(cacheDirPrefix)),
      Lines(std::move(lines)),
      LegacyCache(IsLegacyCache(CacheDirPrefix)) {
    PostStep();
}

TVSearchThread::~TVSearchThread() = default;

void TVSearchThread::PostStep() {
    Dispatcher.Post([this, alive = std::weak_ptr<int>(Alive)] {
        if (alive.lock()) {
            Step();
        }
    });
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
    if (StopRequested || Next >= Lines.size()) {
        Lines.clear();
        PassEnded = true;
        Sink.Finished();
        return;
    }
    // Lines are taken in slices of a few milliseconds, so the loop still runs between two slices
    // (a stop request arrives there) while a large index does not pay a loop round per line.
    const auto sliceEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
    do {
        const std::size_t i = Next++;
        Sink.Progress(i + 1, Lines.size());
        const std::string& line = Lines[i];
        Sink.TestPage(line, CachedFileOf(CacheDirPrefix, line, false, LegacyCache), Files);
    } while (!StopRequested && Next < Lines.size() && std::chrono::steady_clock::now() < sliceEnd);
    PostStep();
}
