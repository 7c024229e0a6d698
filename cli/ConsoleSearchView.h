#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "search/cache/Cache.h"
#include "search/session/Session.h"

// When the search asks whether to search the cache instead of the network.
enum class TCacheAnswer { Yes, No, Ask };

// The search session's view on a console: messages and progress on standard error (a message sets
// the live progress line aside), each found
// page handed to OnResult as it is found, the cache question answered by the --cache choice (Ask:
// a prompt on standard error answered on standard input, "no" when either is not a terminal).
// Texts come from the language constants constantText looks up.
class TConsoleSearchView final : public TSearchView {
  public:
    TConsoleSearchView(TProgress& progress, TCacheAnswer cacheAnswer, TConstantLookup constantText);

    // Called with every page the search lists, as it is listed.
    std::function<void(const TListedPage& page)> OnResult;
    // Called when the search has finished.
    std::function<void()> OnFinished;

    // The found pages in the results list's order.
    const std::vector<TResultEntry>& Results() const { return Entries; }
    // The crawl's counts of pages done and failed fetches, as it last told them (0 before).
    int CrawlDone() const { return LastDone; }
    int CrawlErrors() const { return LastErrors; }
    // How many failure and warning lines (Message, FetchFailed) were printed.
    std::size_t MessagesPrinted() const { return MessageCount; }

    // A console has no status line, buttons or histories to show; the command prints its own
    // line when it stops a search, and ends with the finish.
    void SearchReset() override { Entries.clear(); }
    void HistoriesChanged(const std::vector<std::string>&,
                          const std::vector<std::string>&) override {}
    // The prompt tells the crawl's page count and date.
    bool AskUseCache(const TCrawlRecord& crawl) override;
    void SearchStarted(TSearchKind) override {}
    void PageFound(const std::string& address) override;
    void PageListed(const TListedPage& page) override;
    void CrawlProgress(int inQueue, int downloading, int toAnalyze, int done, int retries,
                       int errors) override;
    void CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) override;
    // Prints "sitewend-cli: " and the line (ConsoleMessageLine).
    void Message(const std::string& line) override;
    // Prints "sitewend-cli: URL: reason" (FetchFailureConsoleLine).
    void FetchFailed(const std::string& url, unsigned code, const std::string& reason) override;
    void StatusChanged(const std::string&) override {}
    // The line Message printed already names the position and PCRE2's message.
    void QueryRefused(const std::string&, int) override {}
    void Stopping() override {}
    void CloseNow() override {}
    void SearchFinished() override;

  private:
    TProgress& Progress;
    TCacheAnswer CacheAnswer;
    TConstantLookup ConstantText;
    std::vector<TResultEntry> Entries;
    int LastDone = 0, LastErrors = 0;
    std::size_t MessageCount = 0;
};
