#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "crawler/Dispatcher.h"
#include "crawler/HttpScan.h"
#include "search/cache/CrawlRecord.h"
#include "search/session/CacheSearch.h"
#include "search/session/DirectoryPages.h"
#include "search/session/SearchView.h"
#include "search/text/PageMatcher.h"

class TCacheIndexLock;
struct TRootedError;

// '\' becomes '/' and "http://" is put in front of an address without "://". A bare "http://"
// stays as it is: it names no host, and the search refuses it.
std::string NormaliseStartAddress(std::string_view address);
// Whether startText, the blanks at its ends aside and with '\' read as '/', can be completed to an
// address the search crawls: false when it names a scheme other than http and https ("ftp://h/",
// "file:///etc", "javascript:x") or a scheme without "//" after its ':' ("htp:/x", "http:/x",
// "http:x"). A text without a scheme ("example.com", "localhost:8080", "127.0.0.1/x": a ':'
// followed by digits only, up to the end or a '/', '?' or '#', is a port) and "http://" alone
// name web addresses; whether the address can be read (a host, a port up to 65535) is told by
// the start of a search. Says nothing of a blank text.
bool NamesWebAddress(std::string_view startText);
// Whether the search would take startText as its start address: it is not blank, names a web
// address and, completed, can be read (a host, a port up to 65535, brackets closed).
bool IsReadableStartText(std::string_view startText);

// The start key (CacheStartKeyOf) under which a search of startText keeps its crawl in the cache:
// startText completed and read as the search reads it, without user information. nullopt when
// the search would not take it (IsReadableStartText).
std::optional<std::string> CacheStartKeyOfText(std::string_view startText);

// The word a crawl record and the command line's --follow use for scope: "all", "site" or
// "path".
std::string FollowName(TLinkScan scope);

// The line that says why a query does not compile, in the language constantText speaks: the
// "REGEXP_ERROR" text, offset in decimal, "), ", PCRE2's message and "!"; message and "!"
// alone when offset is negative.
std::string QueryErrorLine(const TConstantLookup& constantText, std::string_view message,
                           int offset);

// The message list's line of a failed fetch (TSearchView::FetchFailed): code, a blank and reason,
// then " : " and url; without a code (0) the reason alone stands before " : ".
std::string FetchFailureLine(const std::string& url, unsigned code, const std::string& reason);

// What the user asked for when pressing the search button.
struct TSearchRequest {
    std::string StartText;  // the start address box as typed
    std::string Query;      // the query box as typed
    // Further queries, each as typed (the window's box of more queries, one per line; the command
    // line's -e); a page is listed when any query matches in it.
    std::vector<std::string> MoreQueries;
    bool IsRegex = false;
    bool MatchCase = true;    // false: letters match in any case (Unicode case folding)
    bool WholeWords = false;  // hits stand as words of their own
    // List the pages in which no query matches, instead of those in which one does.
    bool Without = false;
    // The charset of a page that names none and whose bytes do not tell (the default encoding
    // setting).
    std::string DefaultCharset = "windows-1252";
    bool StripTags = false;
    bool AlwaysUseCache = false;
    // Search the cache only: when the cache holds no page of the start address the search does
    // not start (the NO_CACHE message says why) instead of crawling.
    bool RequireCache = false;
    std::string CacheSetting;  // the cache folder setting (empty: the default folder)
};

// The queries of request: Query first, then MoreQueries, with its options.
TQuerySet QuerySetOf(const TSearchRequest& request);

// Where a session stands. Idle until a search starts; Crawling or SearchingCache while it runs;
// Stopping once a stop was issued (stop button or confirmed close) until the search has ended.
enum class TSearchState { Idle, Crawling, SearchingCache, Stopping };

// What pressing the search button did.
enum class TSearchStart {
    NotStarted,      // nothing was done: a search still runs
    Refused,         // no search runs: the view was told why (StatusChanged and Message, or for
                     // a query that does not compile QueryRefused and Message), or the crawler
                     // refused the address (its OnMessage says why, when it says)
    Crawling,        // a crawl of the start address runs
    SearchingCache,  // a search over the cached pages of the start address runs
};

// One search from the search button to its finish: crawls the start address (or searches the
// cached pages of an earlier crawl), stores every received page in the page cache, tests it with
// the query and tells the view every page found. Every member runs on the main thread. The
// crawler's events must be bound to the handlers (BindCrawler does that).
class TSearchSession final : private TCacheSearchSink {
  public:
    // The session uses but does not own dispatcher, crawler and view; they outlive it.
    TSearchSession(TDispatcher& dispatcher, THttpScan& crawler, TSearchView& view,
                   TConstantLookup constantText);
    ~TSearchSession();
    TSearchSession(const TSearchSession&) = delete;
    TSearchSession& operator=(const TSearchSession&) = delete;

    // Points the crawler's page, link, statistics, error and working events at this session; the
    // destructor clears them again, so a crawl still winding down never reaches a gone session.
    void BindCrawler();
    // Loads the two histories from the cache folder of cacheSetting and tells the view.
    void LoadHistories(const std::string& cacheSetting);

    // The search button. Does nothing while a search runs. A start address of blanks only
    // (NO_START_ADDRESS) or one that is no web address (NamesWebAddress; NOT_WEB_ADDRESS and the
    // text as typed) is refused first: the view hears StatusChanged and Message with the reason
    // and nothing more. A query that does not compile is refused next: the view hears
    // Message and QueryRefused and nothing more; in both cases results, histories, cache and the
    // matcher's pattern stay as the last search left them. Otherwise the view hears SearchReset and
    // HistoriesChanged, and may be asked whether to use the cache. User information in the start
    // address ("http://user:password@host/") goes to the crawler alone: the session's start
    // address, histories, index and cache names are formed without it. A crawl does not start while
    // another process crawls the same start address (SITE_BUSY). The state on return is Crawling or
    // SearchingCache as returned; a cache search's SearchStarted comes from the loop.
    TSearchStart BitBtn2Click(const TSearchRequest& request);
    // The stop button: a crawl winds down (the view hears Stopping), a cache search ends before
    // its next line. Nothing when no search runs or a stop was already issued.
    void BitBtn4Click();

    // The crawler's events (BindCrawler binds them).
    // A page came: it is stored in the cache with its record (unless it is the kept copy the
    // server called current) and tested.
    void HttpScan2PageReceived(const std::string& url, const std::string& head,
                               const std::string& body);
    // The validators of the cached copy of url, from its record; false without a record.
    bool HttpScan2KeptCopy(const std::string& url, TKeptCopy& copy);
    // The cached copy of url, which the server called current; false when it cannot be read.
    bool HttpScan2ReadKeptCopy(const std::string& url, std::string& body);
    void HttpScan2LinkFound(const std::string& urlFound, std::string& writeToFile);
    void HttpScan2UpdatedStats(int inQueue, int downloading, int toAnalyze, int done, int retries,
                               int errors);
    // A fetch failed: the status line says so, the view hears FetchFailed. An empty errorMsg is
    // told as FETCH_FAILED, so no failure lacks a reason.
    void HttpScan1Error(const std::string& url, unsigned errorCode, const std::string& errorMsg);
    void HttpScan2Working(bool working);

    // The window is closing: when a search runs, it closes at the finish instead (a crawl is
    // stopped, a cache search is left to end; the view hears CloseNow). Returns true when the
    // window may close now: no search runs, or a close was already requested.
    bool RequestClose();

    TSearchState State() const { return CurrentState; }
    // A search runs (any state but Idle).
    bool SearchWorking() const { return CurrentState != TSearchState::Idle; }
    // A search over the cache runs (also while it stops).
    bool CacheSearchRunning() const {
        return CurrentState != TSearchState::Idle && Kind == TSearchKind::CacheSearch;
    }
    // The user confirmed closing while a search ran (RequestClose).
    bool CloseRequested() const { return CloseRequestedFlag; }
    // True when the last search that ended was ended by the stop button (BitBtn4Click) or by a
    // close request that stopped it (RequestClose), false when it ran to its end; from a stop
    // on and until the next search starts. False before any search.
    bool StoppedByUser() const { return StoppedByUserFlag; }

    // Whether the last search reached its start: a crawl received its start page (after its
    // redirects; THttpScan::StartPageReceived), a cache search read the cache's index. A crawl
    // whose start failed (the view heard FetchFailed for it), was disallowed or was stopped first
    // did not. False before any search.
    bool StartReached() const;

    // The last search, read by the results view and the front ends.
    const std::string& StartAddress() const { return StartAddressText; }
    const std::string& StartPath() const { return StartPathText; }
    const std::string& StartHost() const { return StartHostText; }
    const std::string& CacheDirPrefix() const { return CacheDirPrefixText; }
    // The key the cache keeps the last search's start address under (CacheStartKeyOf).
    const std::string& CacheKey() const { return CacheKeyText; }
    // What the cache knew of its crawl of the last search's start key when that search started
    // (the record of CrawlRecord.h, its State as CrawlStateOf tells, Pages the index's lines;
    // without a record, a cache written before crawls were recorded, only Ended is known: the
    // time the index was written); the crawl a cache search runs over. nullopt when the cache
    // held no page of it.
    const std::optional<TCrawlRecord>& CachedCrawl() const { return CachedCrawlRecord; }
    TPageMatcher& Matcher() { return PageMatcher; }
    // The last search lists the pages in which no query matches (TSearchRequest::Without).
    bool ListsPagesWithout() const { return Without; }
    std::vector<std::string>& SiteHistory() { return Sites; }
    std::vector<std::string>& QueryHistory() { return Queries; }

  private:
    std::string Text(std::string_view name) const { return ConstantText(name); }
    // The lines of the index of the start key, indexPath set to the file they came from: the
    // key's own index, else the latest index kept under another address of the key.
    std::vector<std::string> CachedIndexLines(std::string& indexPath) const;
    // A search that does not start: text on the status line and the message list.
    TSearchStart Refuse(const std::string& text);
    // The message line of a cache file that could not be written or opened: FILE_ERROR, path
    // and why (with the part that failed when that is a folder on the way).
    std::string FileErrorLine(const std::string& path, const TRootedError& error) const;
    // True, and the view told why (Message, QueryRefused), when query does not compile. Uses a
    // matcher of its own, so that the last search's pattern stays for its results.
    bool RefuseQueryThatDoesNotCompile(const TQuerySet& queries);
    // Tells the view the page of tidied address found, unless it is a directory address or one
    // of its index pages whose body equals that of another of them already told. source names
    // the page in the cache (the address fetched, or the index line); body is its body when at
    // hand (nullptr: read from the cache when needed). status and depth are the page's HTTP
    // status and link level when known, else 0.
    void ListPage(const std::string& address, const std::string& source, const std::string* body,
                  int status = 0, int depth = 0);
    // The running search has ended: back to Idle, then the close a confirmed close waited for and
    // the finish.
    void EndSearch();

    // TCacheSearchSink: the cache search this session runs reports here. Its workers test the
    // pages; a line found is listed here, on the main thread.
    void Started() override;
    void Progress(std::size_t lineNumber, std::size_t lineCount) override;
    void LineTested(const std::string& line, const TMatchOutcome& outcome) override;
    void Finished() override;

    TDispatcher& Dispatcher;
    THttpScan& Crawler;
    TSearchView& View;
    TConstantLookup ConstantText;
    TPageMatcher PageMatcher;
    // Pages of the running crawl whose kept copy stands for them (read, not yet received).
    std::unordered_set<std::string> KeptCopiesInUse;

    std::string StartAddressText = ":";
    std::string StartPathText;
    std::string StartHostText;
    std::string CacheDirPrefixText;
    std::string CacheKeyText;
    std::string CacheIndexPath;
    std::optional<TCrawlRecord> CachedCrawlRecord;
    TCrawlRecord RunningCrawl;  // of the running crawl, written beside its index
    TSearchState CurrentState = TSearchState::Idle;
    TSearchKind Kind = TSearchKind::Crawl;  // of the running or last search
    bool Without = false;                   // of the running or last search
    bool CloseRequestedFlag = false;
    bool StoppedByUserFlag = false;
    bool CrawlerBound = false;
    TDirectoryPages ListedDirectoryPages;  // of the running or last search
    std::unique_ptr<TVSearchThread> CacheSearchThread;
    // Held from a crawl's start to its index merge, so that no other process crawls the same
    // start address into the same index meanwhile.
    std::unique_ptr<TCacheIndexLock> IndexLock;
    std::vector<std::string> Sites;
    std::vector<std::string> Queries;
};
