#include "search/session/SearchSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "crawler/CrackUrl.h"
#include "crawler/WebAddress.h"
#include "search/base/AddressText.h"
#include "search/base/Blank.h"
#include "search/base/IgnoreCase.h"
#include "search/base/TextLines.h"
#include "search/cache/CacheFileReader.h"
#include "search/cache/CacheIndexLock.h"
#include "search/cache/CrawlRecord.h"
#include "search/cache/PageCache.h"
#include "search/cache/PageRecord.h"
#include "search/cache/StartKey.h"
#include "search/session/CacheSearch.h"
#include "search/settings/History.h"

namespace {

// The status of a response head's status line ("HTTP/1.1 200 OK"); 0 without one.
int StatusOfHead(std::string_view head) {
    if (!head.starts_with("HTTP/")) {
        return 0;
    }
    const std::size_t space = head.find(' ');
    int status = 0;
    for (std::size_t i = space == std::string_view::npos ? head.size() : space + 1;
         i < head.size() && head[i] >= '0' && head[i] <= '9' && status < 1000; ++i) {
        status = status * 10 + (head[i] - '0');
    }
    return status < 1000 ? status : 0;
}

}  // namespace

std::string FollowName(TLinkScan scope) {
    switch (scope) {
        case scanInitialSite:
            return "site";
        case scanInitialPath:
            return "path";
        case scanAllLinks:
            break;
    }
    return "all";
}

std::string NormaliseStartAddress(std::string_view address) {
    std::string result(address);
    std::replace(result.begin(), result.end(), '\\', '/');
    if (result.find("://") == std::string::npos) {
        result.insert(0, "http://");
    }
    return result;
}

bool NamesWebAddress(std::string_view startText) {
    std::string text(TrimSpacesAndC0Controls(startText));
    std::replace(text.begin(), text.end(), '\\', '/');
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return true;
    }
    // RFC 3986's scheme: a letter, then letters, digits, '+', '-' and '.'. A ':' after anything
    // else ("[::1]:80", "/a:b") names no scheme.
    const std::string_view scheme = std::string_view(text).substr(0, colon);
    const auto isAsciiLetter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    const bool schemeLike =
        !scheme.empty() && isAsciiLetter(scheme.front()) &&
        std::all_of(scheme.begin(), scheme.end(), [&](char c) {
            return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        });
    if (!schemeLike) {
        return true;
    }
    if (std::string_view(text).substr(colon).starts_with("://")) {
        return EqualIgnoringCase(scheme, "http") || EqualIgnoringCase(scheme, "https");
    }
    // "host:port", without a scheme.
    const std::string_view rest = std::string_view(text).substr(colon + 1);
    const std::size_t digits = rest.find_first_not_of("0123456789");
    const std::size_t portLength = digits == std::string_view::npos ? rest.size() : digits;
    return portLength > 0 &&
           (portLength == rest.size() ||
            std::string_view("/?#").find(rest[portLength]) != std::string_view::npos);
}

std::string QueryErrorLine(const TConstantLookup& constantText, std::string_view message,
                           int offset) {
    std::string line;
    if (offset >= 0) {
        line = constantText("REGEXP_ERROR") + std::to_string(offset) + "), ";
    }
    return line.append(message) + "!";
}

std::string FetchFailureLine(const std::string& url, unsigned code, const std::string& reason) {
    // Code 0 is a failure without an HTTP status (refused, no such host, time-out...): the
    // reason alone says what happened.
    return (code == 0 ? reason : std::to_string(code) + " " + reason) + " : " + url;
}

TSearchSession::TSearchSession(TDispatcher& dispatcher, THttpScan& crawler, TSearchView& view,
                               TConstantLookup constantText)
    : Dispatcher(dispatcher),
      Crawler(crawler),
      View(view),
      ConstantText(std::move(constantText)),
      PageMatcher(ConstantText) {}

TSearchSession::~TSearchSession() {
    if (CrawlerBound) {
        Crawler.OnPageReceived = nullptr;
        Crawler.OnLinkFound = nullptr;
        Crawler.OnUpdatedStats = nullptr;
        Crawler.OnError = nullptr;
        Crawler.OnWorking = nullptr;
        Crawler.OnKeptCopy = nullptr;
        Crawler.OnReadKeptCopy = nullptr;
    }
}

void TSearchSession::BindCrawler() {
    CrawlerBound = true;
    Crawler.OnPageReceived = [this](THttpScan&, const std::string&, const std::string& url,
                                    const std::string& head, const std::string& body) {
        HttpScan2PageReceived(url, head, body);
    };
    Crawler.OnKeptCopy = [this](THttpScan&, const std::string& url, TKeptCopy& copy) {
        return HttpScan2KeptCopy(url, copy);
    };
    Crawler.OnReadKeptCopy = [this](THttpScan&, const std::string& url, std::string& body) {
        return HttpScan2ReadKeptCopy(url, body);
    };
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
    View.HistoriesChanged(Sites, Queries);
}

bool IsReadableStartText(std::string_view startText) {
    const std::string_view typed = TrimSpacesAndC0Controls(startText);
    return !typed.empty() && NamesWebAddress(typed) &&
           CanonicalAddress(WithoutUserInfo(NormaliseStartAddress(typed))).has_value();
}

std::optional<std::string> CacheStartKeyOfText(std::string_view startText) {
    const std::string_view typed = TrimSpacesAndC0Controls(startText);
    if (typed.empty() || !NamesWebAddress(typed)) {
        return std::nullopt;
    }
    const std::optional<std::string> canonical =
        CanonicalAddress(WithoutUserInfo(NormaliseStartAddress(typed)));
    if (!canonical) {
        return std::nullopt;
    }
    return CacheStartKeyOf(*canonical);
}

TSearchStart TSearchSession::BitBtn2Click(const TSearchRequest& request) {
    if (CurrentState != TSearchState::Idle) {
        return TSearchStart::NotStarted;
    }
    const std::string_view typed = TrimSpacesAndC0Controls(request.StartText);
    if (typed.empty()) {
        return Refuse(Text("NO_START_ADDRESS"));
    }
    if (!NamesWebAddress(typed)) {
        return Refuse(Text("NOT_WEB_ADDRESS") + std::string(typed));
    }
    const TQuerySet queries = QuerySetOf(request);
    if (RefuseQueryThatDoesNotCompile(queries)) {
        return TSearchStart::Refused;
    }
    std::string address = NormaliseStartAddress(typed);
    // The crawler takes the credentials out of the address it is given and knows the start page
    // by its canonical form; the cache and the histories use the same text. An address that does
    // not parse (no host, a port beyond 65535, an unclosed '[') is refused before anything of it
    // is kept: no history line, no cache folder.
    const std::optional<std::string> canonical = CanonicalAddress(WithoutUserInfo(address));
    if (!canonical) {
        return Refuse(Text("BAD_ADDRESS") + std::string(typed));
    }
    const std::string crawlAddress = address;
    address = *canonical;
    StartPathText = PathOf(address);
    StartHostText = HostOf(address);
    StartAddressText = address;

    View.SearchReset();
    ListedDirectoryPages.Clear();
    const std::string cacheDirectory = CacheDirectory(request.CacheSetting);
    CacheDirPrefixText = cacheDirectory + "/";
    PrepareCacheDirectory(cacheDirectory);

    // RefuseQueryThatDoesNotCompile let the queries through, so they compile here too.
    PageMatcher.CompileQueries(queries);
    PageMatcher.StripTagsForSearch = request.StripTags;
    PageMatcher.DefaultCharset = request.DefaultCharset;
    Without = request.Without;

    AddToHistory(Sites, StartAddressText, SiteHistoryFile, cacheDirectory);
    AddToHistory(Queries, request.Query, QueryHistoryFile, cacheDirectory);
    View.HistoriesChanged(Sites, Queries);

    CacheKeyText = CacheStartKeyOf(StartAddressText);
    CacheIndexPath = CacheFilePathOf(CacheDirPrefixText, CacheKeyText, true, true);
    // The index's lock and the crawl's journal are opened by path: their folder must be the
    // cache's own, reached without a symbolic link.
    TRootedError indexFolderError;
    const int indexFolder =
        OpenFolderBelow(CacheDirPrefixText, CacheIndexPath.substr(0, CacheIndexPath.rfind('/')),
                        false, &indexFolderError);
    if (indexFolder < 0) {
        return Refuse(FileErrorLine(CacheIndexPath, indexFolderError));
    }
    close(indexFolder);

    auto lock = std::make_unique<TCacheIndexLock>(CacheIndexPath);
    std::error_code error;
    if (lock->State() == TLockState::Locked &&
        std::filesystem::exists(CacheIndexJournalPathOf(CacheIndexPath), error)) {
        // A crawl of this address ended without its merge (the program was killed): its lines
        // join the index before anything reads it.
        MergeCacheIndex(CacheDirPrefixText, CacheIndexPath, StartAddressText);
    }
    std::string foundIndex;
    std::vector<std::string> lines = CachedIndexLines(foundIndex);
    CachedCrawlRecord.reset();
    if (!lines.empty()) {
        // A crawl that runs in another process writes into the index of this key only.
        const bool crawlRuns =
            lock->State() == TLockState::HeldElsewhere && foundIndex == CacheIndexPath;
        TCrawlRecord crawl;
        if (const std::optional<TCrawlRecord> record =
                ReadCrawlRecord(CacheDirPrefixText, CrawlRecordPathOf(foundIndex))) {
            crawl = *record;
            crawl.State = CrawlStateOf(*record, crawlRuns);
        } else {
            // Written before crawls were recorded: the index's time is the crawl's.
            struct stat status {};
            if (StatBelow(CacheDirPrefixText, foundIndex, status)) {
                crawl.Ended = static_cast<std::int64_t>(status.st_mtime);
            }
        }
        crawl.StartAddress = CacheKeyText;
        crawl.Pages = lines.size();
        CachedCrawlRecord = crawl;
        const bool useCache =
            request.AlwaysUseCache || request.RequireCache || View.AskUseCache(crawl);
        if (useCache) {
            // The workers compile the query themselves.
            TCacheSearchQuery query{queries, request.StripTags, request.DefaultCharset,
                                    request.Without};
            StoppedByUserFlag = false;
            CacheSearchThread.reset();
            CacheSearchThread = std::make_unique<TVSearchThread>(
                Dispatcher, static_cast<TCacheSearchSink&>(*this), CacheDirPrefixText,
                std::move(lines), std::move(query));
            Kind = TSearchKind::CacheSearch;
            CurrentState = TSearchState::SearchingCache;
            return TSearchStart::SearchingCache;
        }
    }
    if (request.RequireCache) {
        return Refuse(Text("NO_CACHE") + StartAddressText);
    }
    if (lock->State() == TLockState::HeldElsewhere) {
        return Refuse(Text("SITE_BUSY") + StartAddressText);
    }
    if (!lines.empty()) {
        BackUpCacheIndex(CacheDirPrefixText, lines, CacheIndexPath);
    }
    Crawler.SetFileOfResults(CacheIndexJournalPathOf(CacheIndexPath));
    IndexLock = std::move(lock);
    Kind = TSearchKind::Crawl;
    // The record says "crawling" until the crawl ends, so a crawl killed meanwhile reads as
    // interrupted; the earlier crawl's record comes back when this one does not start.
    const std::string recordPath = CrawlRecordPathOf(CacheIndexPath);
    const std::optional<std::string> earlierRecord = ReadCacheFile(CacheDirPrefixText, recordPath);
    RunningCrawl = TCrawlRecord();
    RunningCrawl.StartAddress = CacheKeyText;
    RunningCrawl.Started = static_cast<std::int64_t>(std::time(nullptr));
    RunningCrawl.Depth = Crawler.DepthSearchLevel();
    RunningCrawl.Follow = FollowName(Crawler.LinkScan());
    RunningCrawl.State = TCrawlState::Crawling;
    StoreCrawlRecord(CacheDirPrefixText, recordPath, RunningCrawl);
    // The crawler may report its start, and even its end, from inside Start.
    StoppedByUserFlag = false;
    if (!Crawler.Start(crawlAddress)) {
        if (earlierRecord) {
            ReplaceFileBelow(CacheDirPrefixText, recordPath, *earlierRecord);
        } else {
            RemoveFileBelow(CacheDirPrefixText, recordPath);
        }
        IndexLock.reset();
        return TSearchStart::Refused;
    }
    // The crawler reports its start from inside Start; this covers one that reports later.
    if (CurrentState == TSearchState::Idle) {
        CurrentState = TSearchState::Crawling;
    }
    return TSearchStart::Crawling;
}

std::vector<std::string> TSearchSession::CachedIndexLines(std::string& indexPath) const {
    indexPath = CachedFileOf(CacheDirPrefixText, CacheKeyText, true);
    std::vector<std::string> lines =
        ReadCacheIndex(CacheDirPrefixText, indexPath).value_or(std::vector<std::string>());
    if (!lines.empty()) {
        return lines;
    }
    // A cache written before a folder and its index pages shared one key keeps the index under
    // the address that was crawled: the latest of them stands for the key.
    std::int64_t latest = -1;
    const std::vector<std::string> addresses = CacheStartAddressesOfKey(StartAddressText);
    for (auto address = addresses.begin() + 1; address != addresses.end(); ++address) {
        const std::string path = CachedFileOf(CacheDirPrefixText, *address, true);
        struct stat status {};
        if (!StatBelow(CacheDirPrefixText, path, status) || !S_ISREG(status.st_mode) ||
            static_cast<std::int64_t>(status.st_mtime) <= latest) {
            continue;
        }
        std::optional<std::vector<std::string>> found = ReadCacheIndex(CacheDirPrefixText, path);
        if (found && !found->empty()) {
            latest = static_cast<std::int64_t>(status.st_mtime);
            lines = std::move(*found);
            indexPath = path;
        }
    }
    return lines;
}

TSearchStart TSearchSession::Refuse(const std::string& text) {
    CacheIndexPath.clear();
    View.StatusChanged(text);
    View.Message(text);
    return TSearchStart::Refused;
}

bool TSearchSession::RefuseQueryThatDoesNotCompile(const TQuerySet& queries) {
    TPageMatcher probe(ConstantText, false);
    if (!probe.CompileQueries(queries)) {
        return false;
    }
    std::string message = probe.CompileErrorMessage();
    // Among several queries, the one refused is named by its number.
    if (queries.Queries.size() > 1) {
        message =
            Text("QUERY") + " " + std::to_string(probe.CompileErrorQuery() + 1) + ": " + message;
    }
    // Not the matcher's own line: that one counts the position in bytes of the pattern.
    View.Message(QueryErrorLine(ConstantText, message, probe.CompileErrorOffset()));
    View.QueryRefused(message, probe.CompileErrorOffset());
    return true;
}

TQuerySet QuerySetOf(const TSearchRequest& request) {
    TQuerySet queries;
    queries.Queries.push_back(request.Query);
    queries.Queries.insert(queries.Queries.end(), request.MoreQueries.begin(),
                           request.MoreQueries.end());
    queries.IsRegex = request.IsRegex;
    queries.MatchCase = request.MatchCase;
    queries.WholeWords = request.WholeWords;
    return queries;
}

void TSearchSession::BitBtn4Click() {
    switch (CurrentState) {
        case TSearchState::Crawling:
            if (Crawler.Stop()) {
                CurrentState = TSearchState::Stopping;
                StoppedByUserFlag = true;
                View.Stopping();
            }
            break;
        case TSearchState::SearchingCache:
            CacheSearchThread->Stop();
            CurrentState = TSearchState::Stopping;
            StoppedByUserFlag = true;
            break;
        case TSearchState::Idle:
        case TSearchState::Stopping:
            break;
    }
}

std::string TSearchSession::FileErrorLine(const std::string& path,
                                          const TRootedError& error) const {
    // The part that failed is named when it is not the file itself (a folder that is a link).
    return Text("FILE_ERROR") + path + " (" +
           (error.Path == path ? std::string(std::strerror(error.Number)) : error.Text()) + ")";
}

bool TSearchSession::HttpScan2KeptCopy(const std::string& url, TKeptCopy& copy) {
    const std::string path = CacheFilePathOf(CacheDirPrefixText, url, false, false);
    // A copy emptied or lost on disk is fetched whole: a 304 would keep what is not there.
    if (!HoldsCachedCopy(CacheDirPrefixText, path)) {
        return false;
    }
    const std::optional<TPageRecord> record =
        ReadPageRecord(CacheDirPrefixText, PageRecordPathOf(path));
    if (!record || (record->ETag.empty() && record->LastModified.empty())) {
        return false;
    }
    copy.ETag = record->ETag;
    copy.LastModified = record->LastModified;
    return true;
}

bool TSearchSession::HttpScan2ReadKeptCopy(const std::string& url, std::string& body) {
    std::optional<std::string> copy =
        ReadCacheFile(CacheDirPrefixText, CacheFilePathOf(CacheDirPrefixText, url, false, false));
    if (!copy || copy->empty()) {
        return false;
    }
    body = std::move(*copy);
    KeptCopiesInUse.insert(url);
    return true;
}

void TSearchSession::HttpScan2PageReceived(const std::string& url, const std::string& head,
                                           const std::string& body) {
    const std::string path = CacheFilePathOf(CacheDirPrefixText, url, true, false);
    const TPageRecord record = PageRecordOfHead(head);
    // A kept copy that the server called current (304) is already the cached page.
    const bool keptCopy = KeptCopiesInUse.erase(url) != 0;
    if (!keptCopy) {
        // The record goes first, so that a body without its record is never taken as current.
        const std::string recordPath = PageRecordPathOf(path);
        TRootedError error;
        if (!RemoveFileBelow(CacheDirPrefixText, recordPath, &error) ||
            !StorePageFile(CacheDirPrefixText, path, body, &error)) {
            View.Message(FileErrorLine(path, error));
            return;
        }
        if (!(record == TPageRecord()) &&
            !StorePageRecord(CacheDirPrefixText, recordPath, record, &error)) {
            View.Message(FileErrorLine(recordPath, error));
        }
    }
    const int status = keptCopy ? 304 : StatusOfHead(head);
    const int depth = Crawler.ReceivedPageDepth();
    if (!PageMatcher.PatternValid()) {
        if (!Without) {
            ListPage(url, url, &body, status, depth);
        }
        return;
    }
    const TMatchResult result = PageMatcher.TestPage(
        body, [this](const std::string& line) { View.Message(line); }, record.ContentType, url);
    if (result == (Without ? TMatchResult::NoHit : TMatchResult::Hit)) {
        ListPage(url, url, &body, status, depth);
    }
}

void TSearchSession::ListPage(const std::string& address, const std::string& source,
                              const std::string* body, int status, int depth) {
    if (!DirectoryOfIndexPage(address).empty()) {
        // A crawl names its pages by the address fetched, a cache search by the index line.
        const bool crawl = Kind == TSearchKind::Crawl;
        const auto readBody = [this, crawl](const std::string& from) {
            return ReadCacheFile(CacheDirPrefixText,
                                 crawl ? CacheFilePathOf(CacheDirPrefixText, from, false, false)
                                       : CachedFileOf(CacheDirPrefixText, from, false));
        };
        std::optional<std::string> read;
        if (body == nullptr) {
            read = readBody(source);
        }
        const std::string_view text = body != nullptr ? std::string_view(*body)
                                      : read          ? std::string_view(*read)
                                                      : std::string_view();
        // A page whose body cannot be read is listed; it is no known repeat.
        if ((body != nullptr || read) &&
            ListedDirectoryPages.IsRepeat(address, source, text, readBody)) {
            return;
        }
    }
    View.PageListed(TListedPage{address, status, depth});
}

void TSearchSession::HttpScan2LinkFound(const std::string& urlFound, std::string& writeToFile) {
    writeToFile = urlFound;
}

void TSearchSession::HttpScan2UpdatedStats(int inQueue, int downloading, int toAnalyze, int done,
                                           int retries, int errors) {
    View.CrawlProgress(inQueue, downloading, toAnalyze, done, retries, errors);
}

void TSearchSession::HttpScan1Error(const std::string& url, unsigned errorCode,
                                    const std::string& errorMsg) {
    const std::string reason = errorMsg.empty() ? Text("FETCH_FAILED") : errorMsg;
    View.StatusChanged(Text("FERROR") + url + "  " + reason);
    View.FetchFailed(url, errorCode, reason);
}

bool TSearchSession::StartReached() const {
    if (Kind == TSearchKind::CacheSearch) {
        return CacheSearchThread != nullptr;
    }
    return Crawler.StartPageReceived();
}

void TSearchSession::HttpScan2Working(bool working) {
    if (working) {
        Kind = TSearchKind::Crawl;
        if (CurrentState == TSearchState::Idle) {
            CurrentState = TSearchState::Crawling;
        }
        View.SearchStarted(TSearchKind::Crawl);
        return;
    }
    KeptCopiesInUse.clear();
    std::size_t pages = 0;
    // The start address itself, not the key: the journal holds the links found, and the start
    // page joins the index by this line.
    if (MergeCacheIndex(CacheDirPrefixText, CacheIndexPath, StartAddressText, &pages)) {
        RunningCrawl.Ended = static_cast<std::int64_t>(std::time(nullptr));
        RunningCrawl.Pages = pages;
        RunningCrawl.State = StoppedByUserFlag ? TCrawlState::Interrupted : TCrawlState::Complete;
        StoreCrawlRecord(CacheDirPrefixText, CrawlRecordPathOf(CacheIndexPath), RunningCrawl);
    }
    IndexLock.reset();
    CacheIndexPath.clear();
    EndSearch();
}

void TSearchSession::EndSearch() {
    CurrentState = TSearchState::Idle;
    if (CloseRequestedFlag) {
        View.CloseNow();
    }
    View.SearchFinished();
}

void TSearchSession::Started() {
    View.SearchStarted(TSearchKind::CacheSearch);
}

void TSearchSession::Progress(std::size_t lineNumber, std::size_t lineCount) {
    View.CacheSearchProgress(lineNumber, lineCount);
}

void TSearchSession::LineTested(const std::string& line, const TMatchOutcome& outcome) {
    if (outcome.Result == TMatchResult::Error) {
        View.Message(PageMatcher.MatchErrorMessage(outcome.ErrorNumber, line));
    } else if (outcome.Result == TMatchResult::Hit) {
        ListPage(line, line, nullptr);
    }
}

void TSearchSession::Finished() {
    CacheIndexPath.clear();
    EndSearch();
}

bool TSearchSession::RequestClose() {
    // A second request while the search winds down closes at once.
    if (CurrentState == TSearchState::Idle || CloseRequestedFlag) {
        return true;
    }
    CloseRequestedFlag = true;
    if (Kind == TSearchKind::Crawl && Crawler.Stop()) {
        CurrentState = TSearchState::Stopping;
        StoppedByUserFlag = true;
    }
    return false;
}
