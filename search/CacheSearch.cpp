/*
 * Runs the cache search as a chain of dispatcher tasks, each posting the next one. The first task
 * only announces the start. Each later task tests one index line, and the last one clears the
 * lines and announces the end.
 */
#include "search/CacheSearch.h"

#include <filesystem>
#include <utility>

#include "search/PageCache.h"
#include "search/SearchSession.h"

TVSearchThread::TVSearchThread(TDispatcher& dispatcher, TSearchSession& session,
                               std::vector<std::string> lines)
    : Dispatcher(dispatcher), Session(session), Lines(std::move(lines)) {
    PostStep();
}

TVSearchThread::~TVSearchThread() = default;

void TVSearchThread::PostStep() {
    // The task captures only a weak reference to Alive, so a task still queued after this object
    // is destroyed does nothing.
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
        Session.HttpScan2Working(true);
        PostStep();
        return;
    }
    if (StopRequested || Next >= Lines.size()) {
        Lines.clear();
        PassEnded = true;
        Session.HttpScan2Working(false);
        return;
    }
    const std::size_t i = Next++;
    Session.ShowCacheSearchProgress(i + 1, Lines.size());
    const std::string& line = Lines[i];
    const std::string file = CacheFilePathOf(Session.CacheDirPrefix(), line, false, false);
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) {
        Session.TestCachedPage(line, file);
    }
    PostStep();
}
