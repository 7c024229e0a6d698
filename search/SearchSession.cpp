/*
 * Drives one search from the window. It normalises the start address and prepares the cache
 * directory, pattern and histories. It then either searches the cached pages listed in the
 * address's index or starts a crawl that stores and tests each page received. Crawler events reach
 * the session through the handlers BindCrawler installs. A crawl keeps the index lock until the
 * working handler hears that it ended; then the index is merged and the lock released.
 */
#include "search/SearchSession.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "crawler/CrackUrl.h"
#include "crawler/WebAddress.h"
#include "search/AddressText.h"
#include "search/CacheFileReader.h"
#include "search/CacheIndexLock.h"
#include "search/CacheSearch.h"
#include "search/History.h"
#include "search/IgnoreCase.h"
#include "search/PageCache.h"
#include "search/TextLines.h"

namespace {

bool IsBlank(char c) {
    // Any byte up to 32, control bytes included, counts as blank.
    return static_cast<unsigned char>(c) <= 32;
}

std::string Trimmed(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first])) {
        ++first;
    }
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

}  // namespace

std::string NormaliseStartAddress(std::string_view address) {
    if (EqualIgnoringCase(address, "http://")) {
        return DefaultStartAddress;
    }
    std::string result(address);
    std::replace(result.begin(), result.end(), '\\', '/');
    if (result.find("://") == std::string::npos) {
        result.insert(0, "http://");
    }
    return result;
}

std::string AddRootSlash(std::string_view address) {
    const std::string host = HostOf(address);
    const std::size_t at = host.empty() ? std::string::npos : address.find(host);
    // 1-based position of the host, 0 when it is not there.
    const std::size_t position = at == std::string::npos ? 0 : at + 1;
    const bool hostAtEnd = position + host.size() >= address.size();
    if (hostAtEnd && (address.empty() || address.back() != '/')) {
        return std::string(address) + "/";
    }
    return std::string(address);
}

TSearchSession::TSearchSession(TDispatcher& dispatcher, THttpScan& crawler, TSearchView& view,
                               TConstantLookup constantText)
    : Dispatcher(dispatcher),
      Crawler(crawler),
      View(view),
      ConstantText(std::move(constantText)),
      PageMatcher(ConstantText) {}

TSearchSession::~TSearchSession() {
    // Handlers are cleared only when this session installed them, so the crawler keeps no handler
    // capturing a destroyed session.
    if (CrawlerBound) {
        Crawler.OnPageReceived = nullptr;
        Crawler.OnLinkFound = nullptr;
        Crawler.OnUpdatedStats = nullptr;
        Crawler.OnError = nullptr;
        Crawler.OnWorking = nullptr;
    }
}

void TSearchSession::BindCrawler() {
    CrawlerBound = true;
    Crawler.OnPageReceived = [this](THttpScan&, const std::string&, const std::string& url,
                                    const std::string&,
                                    const std::string& body) { HttpScan2PageReceived(url, body); };
    Crawler.OnLinkFound = [this](THttpScan&, const std::string& urlFound, const std::string&,
                                 const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&, std::string& writeToFile,
                                 char, int, bool&) { HttpScan2LinkFound(urlFound, writeToFile); };
    Crawler.OnUpdatedStats = [this](THttpScan&, int inQueue, int downloading, int toAnalyze,
                                    int done, int retries, int errors) {
        HttpScan2UpdatedStats(inQueue, downloading, toAnalyze, done, retries, errors);
    };
    Crawler.OnError = [this](THttpScan&, const std::string& url, std::uint32_t code,
                             const std::string& message) { HttpScan1Error(url, code, message); };
    Crawler.OnWorking = [this](THttpScan&, bool working) { HttpScan2Working(working); };
}

void TSearchSession::LoadHistories(const std::string& cacheSetting) {
    const std::string folder = CacheDirectory(cacheSetting);
    Sites = LoadHistory(SiteHistoryFile, folder);
    Queries = LoadHistory(QueryHistoryFile, folder);
    View.ShowHistories(Sites, Queries);
}

void TSearchSession::BitBtn2Click(const TSearchRequest& request) {
    // A start text of blanks only does nothing at all: no status, no reset, no history entry.
    if (Trimmed(request.StartText).empty()) {
        return;
    }
    std::string address = NormaliseStartAddress(request.StartText);
    address.erase(0, std::find_if(address.begin(), address.end(), [](char c) {
                         return !IsBlank(c);
                     }) - address.begin());
    // The crawler takes the credentials out of the address it is given and knows the start page
    // by its canonical form; the cache and the histories use the same text. An address that
    // does not parse is completed as typed, and the crawl refuses it.
    std::string crawlAddress;
    // With a canonical form, the crawler gets the address as typed, credentials included, and the
    // session keeps the canonical form; otherwise both get the root slash and only the crawler
    // keeps the credentials.
    if (const std::optional<std::string> canonical = CanonicalAddress(WithoutUserInfo(address))) {
        crawlAddress = address;
        address = *canonical;
    } else {
        address = AddRootSlash(address);
        crawlAddress = address;
        address = WithoutUserInfo(address);
    }
    StartPathText = PathOf(address);
    StartHostText = HostOf(address);
    StartAddressText = address;

    View.ResetResults();
    const std::string cacheDirectory = CacheDirectory(request.CacheSetting);
    CacheDirPrefixText = cacheDirectory + "/";
    PrepareCacheDirectory(cacheDirectory);

    // A pattern error is shown but the search goes on; with no valid pattern every page found is
    // listed as a result.
    if (const auto error = PageMatcher.CompilePattern(request.Query, request.IsRegex)) {
        View.SetStatusText(*error);
        View.AppendMessage(View.StatusText());
    }
    PageMatcher.StripTagsForSearch = request.StripTags;

    AddToHistory(Sites, StartAddressText, SiteHistoryFile, cacheDirectory);
    AddToHistory(Queries, request.Query, QueryHistoryFile, cacheDirectory);
    View.ShowHistories(Sites, Queries);

    CacheIndexPath = CacheFilePathOf(CacheDirPrefixText, StartAddressText, true, true);
    CacheSearch = false;

    // The lock is taken before the index is read; a cache search or a refusal returns and destroys
    // it, and only a crawl keeps it.
    auto lock = std::make_unique<TCacheIndexLock>(CacheIndexPath);
    std::error_code error;
    // The interrupted crawl's index is merged only when this process got the lock.
    if (lock->State() == TLockState::Locked &&
        std::filesystem::exists(CacheIndexJournalPathOf(CacheIndexPath), error)) {
        // A crawl of this address ended without its merge (the program was killed): its lines
        // join the index before anything reads it.
        MergeCacheIndex(CacheDirPrefixText, CacheIndexPath, StartAddressText);
    }
    std::vector<std::string> lines =
        ReadTextLines(CachedFileOf(CacheDirPrefixText, StartAddressText, true))
            .value_or(std::vector<std::string>());
    if (!lines.empty()) {
        // AlwaysUseCache or RequireCache skips the question; otherwise the user is asked, with the
        // number of cached lines in the text.
        const bool useCache =
            request.AlwaysUseCache || request.RequireCache ||
            View.AskUseCache(Text("MBOX_CACHE_TEXT") + std::to_string(lines.size()),
                             Text("MBOX_CACHE_CAPT"));
        if (useCache) {
            CacheSearch = true;
            CacheSearchThread =
                std::make_unique<TVSearchThread>(Dispatcher, *this, std::move(lines));
            return;
        }
    }
    // RequireCache reaches here only when the index had no lines.
    if (request.RequireCache) {
        ReportRefusal(Text("NO_CACHE") + StartAddressText);
        return;
    }
    // A cache search never reaches this check, so the cache can be searched while another process
    // crawls the address; an Unavailable lock lets the crawl go ahead without one.
    if (lock->State() == TLockState::HeldElsewhere) {
        ReportRefusal(Text("SITE_BUSY") + StartAddressText);
        return;
    }
    if (!lines.empty()) {
        // The current lines go to the backup, which MergeCacheIndex reads after the crawl.
        BackUpCacheIndex(lines, CacheIndexPath);
    }
    Crawler.SetFileOfResults(CacheIndexJournalPathOf(CacheIndexPath));
    // The lock moves into the session and is released when the crawl reports it has stopped
    // working, or at once when Start fails.
    IndexLock = std::move(lock);
    if (!Crawler.Start(crawlAddress)) {
        IndexLock.reset();
    }
}

void TSearchSession::ReportRefusal(const std::string& text) {
    CacheIndexPath.clear();
    View.SetStatusText(text);
    View.AppendMessage(text);
}

void TSearchSession::BitBtn4Click() {
    // During a cache search the stop takes effect before the next line; during a crawl the status
    // shows the finishing text only when the crawler accepted the stop.
    if (CacheSearch) {
        if (CacheSearchThread) {
            CacheSearchThread->Stop();
        }
    } else if (Crawler.Stop()) {
        View.SetStatusText(View.StatusText() + "    " + Text("FINISHING"));
    }
}

void TSearchSession::HttpScan2PageReceived(const std::string& url, const std::string& body) {
    const std::string path = CacheFilePathOf(CacheDirPrefixText, url, true, false);
    // A page that cannot be stored is reported and neither tested nor listed.
    if (!StorePageFile(path, body)) {
        View.AppendMessage(Text("FILE_ERROR") + path);
        return;
    }
    // With no valid pattern the test is skipped and every stored page is listed; otherwise only a
    // Hit is listed, the test's messages going to the view.
    if (PageMatcher.PatternValid() && PageMatcher.TestPage(body, [this](const std::string& line) {
            View.AppendMessage(line);
        }) != TMatchResult::Hit) {
        return;
    }
    View.AddResult(TidyAddress(url));
}

void TSearchSession::HttpScan2LinkFound(const std::string& urlFound, std::string& writeToFile) {
    // The crawler gets the tidied address as the text to write for the link.
    writeToFile = TidyAddress(urlFound);
}

void TSearchSession::HttpScan2UpdatedStats(int inQueue, int downloading, int toAnalyze, int done,
                                           int retries, int errors) {
    View.SetProgressLine1(Text("IN_QUEUE") + std::to_string(inQueue) + "   " + Text("DONWLOADING") +
                          std::to_string(downloading) + "   " + Text("TO_ANALYZE") +
                          std::to_string(toAnalyze));
    View.SetProgressLine2(Text("DONE") + std::to_string(done) + "   " + Text("RETRIES") +
                          std::to_string(retries) + "   " + Text("ERRORS") +
                          std::to_string(errors));
}

void TSearchSession::HttpScan1Error(const std::string& url, unsigned errorCode,
                                    const std::string& errorMsg) {
    View.SetStatusText(Text("FERROR") + url + "  " + errorMsg);
    // Code 0 is a failure without an HTTP status (refused, no such host, time-out...): the
    // reason alone says what happened.
    if (errorCode == 0 && !errorMsg.empty()) {
        View.AppendMessage(errorMsg + " : " + url);
        return;
    }
    const std::string code = errorCode == 200 ? "???" : std::to_string(errorCode);
    View.AppendMessage(code + " " + errorMsg + " : " + url);
}

void TSearchSession::HttpScan2Working(bool working) {
    // Start of a crawl or cache search: a new search is disabled and the stop button enabled.
    if (working) {
        Working = true;
        View.SetTrayAnimation(true);
        View.SetStatusText("   " + Text("IS_WORKING"));
        View.ShowProgress(true);
        View.SetSearchEnabled(false);
        View.SetStopEnabled(true);
        return;
    }
    View.SetTrayAnimation(false);
    // Only a crawl merges, and the lock is released after the merge, so no other process crawls
    // the address before its index is complete.
    if (!CacheSearch) {
        MergeCacheIndex(CacheDirPrefixText, CacheIndexPath, StartAddressText);
        IndexLock.reset();
    }
    CacheIndexPath.clear();
    Working = false;
    // A close requested during the work takes effect here, once the work has ended.
    if (CloseRequestedFlag) {
        View.CloseWindow();
    }
    View.SetStatusText("     " + View.StatusText() + Text("IS_FINISHED"));
    View.ShowProgress(false);
    View.SetSearchEnabled(true);
    View.SetStopEnabled(false);
}

void TSearchSession::ShowCacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) {
    View.SetProgressLine1(Text("SPAGE") + std::to_string(lineNumber) + "/" +
                          std::to_string(lineCount));
}

void TSearchSession::TestCachedPage(const std::string& line, const std::string& file,
                                    TCacheFileReader& files) {
    // With no valid pattern every listed line whose file exists is a result; an unreadable page is
    // skipped without a message.
    if (!PageMatcher.PatternValid()) {
        if (files.IsRegularFile(file)) {
            View.AddResult(line);
        }
        return;
    }
    const auto page = files.Read(file);
    if (page && PageMatcher.TestPage(*page, [this](const std::string& message) {
            View.AppendMessage(message);
        }) == TMatchResult::Hit) {
        View.AddResult(line);
    }
}

bool TSearchSession::RequestClose() {
    // A second request while the search winds down closes at once.
    if (!Working || CloseRequestedFlag) {
        return true;
    }
    CloseRequestedFlag = true;
    // Returns false to defer the close until the work ends: a crawl is told to stop, while a cache
    // search runs on to its end.
    if (!CacheSearch) {
        Crawler.Stop();
    }
    return false;
}
