#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "search/ResultEntries.h"
#include "search/SearchView.h"

// When the search asks whether to search the cache instead of the network.
enum class TCacheAnswer { Yes, No, Ask };

// The search session's view on a console: messages and progress on standard error, each found
// page handed to OnResult as it is found, the cache question answered by the --cache choice (Ask:
// a prompt on standard error answered on standard input, "no" when either is not a terminal).
class TConsoleSearchView final : public TSearchView {
  public:
    TConsoleSearchView(TProgress& progress, TCacheAnswer cacheAnswer);

    // Called with every page the search lists, as it is listed.
    std::function<void(const std::string& address)> OnResult;
    // Called when the search has finished.
    std::function<void()> OnFinished;

    // The search runs over the cache, whose progress is the first progress line alone; a crawl
    // sets both lines, and the progress shows them once the second one has come.
    void SetCacheSearch(bool cacheSearch) { CacheSearch = cacheSearch; }

    // The found pages in the results list's order.
    const std::vector<TResultEntry>& Results() const { return Entries; }

    std::string StatusText() const override { return Status; }
    void SetStatusText(const std::string& text) override { Status = text; }
    void AppendMessage(const std::string& line) override;
    void SetProgressLine1(const std::string& text) override;
    void SetProgressLine2(const std::string& text) override;
    void ShowProgress(bool shown) override;
    void ResetResults() override { Entries.clear(); }
    void AddResult(const std::string& address) override;
    void SetSearchEnabled(bool enabled) override;
    void SetStopEnabled(bool) override {}
    bool AskUseCache(const std::string& text, const std::string& caption) override;
    void SetTrayAnimation(bool) override {}
    void ShowHistories(const std::vector<std::string>&, const std::vector<std::string>&) override {}
    void CloseWindow() override {}

  private:
    void ShowProgressLines();

    TProgress& Progress;
    TCacheAnswer CacheAnswer;
    bool CacheSearch = false;
    std::string Status, Line1, Line2;
    std::vector<TResultEntry> Entries;
};
