#pragma once

// The crawler's private state, shared by the files that implement THttpScan.

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "crawler/AddressSet.h"
#include "crawler/CrackUrl.h"
#include "crawler/HttpDwnld.h"
#include "crawler/HttpScan.h"
#include "crawler/QuickSortStringList.h"
#include "crawler/ResultsFile.h"
#include "crawler/WebAddress.h"

// The page whose links are being processed: its address parts (re-based by a BASE HREF for the
// rest of the page), its depth, and the address its links resolve against: the address it was
// received from (after redirects), or its first BASE HREF resolved against that; empty when that
// address does not parse, and then only absolute links resolve.
struct TPageContext {
    TCrackUrl Parts;
    int Depth = 1;
    std::optional<TWebAddress> Base;
};

struct THttpScan::TImpl {
    TImpl(THttpScan& owner, TDispatcher& dispatcher);
    // Makes every way back into this object inert (posted tasks, the tick timer, the manager's
    // notifications and their copies in the slots) and ends the fetches, before any member goes.
    ~TImpl();
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    // Starting, ticking and finishing a crawl.
    bool StartCrawl();
    void Tick();
    // With EagerTicks, runs one more tick as soon as the loop is free (at most one waits).
    void ScheduleEagerTick();
    void Finish();
    void ShowMessage(const std::string& text);
    void Log(const std::string& text);

    // Page and link processing, on the main thread inside a tick.
    void ProcessPage(THttpGet& request);
    // Reads the head of the page for the meta-tag event and, with AllowRedirect, a META refresh,
    // which it queues resolved against page's base (or the head's own BASE HREF).
    void ProcessHead(const THttpGet& request, const TPageContext& page);
    void QueueRefresh(const THttpGet& request, const std::string& address);
    void ProcessLink(const TPageContext& page, const std::string& value, int countArea,
                     int tagCode);
    void RequestRobotsTxt(const TCrackUrl& link, int pageDepth);
    void WriteResultsLine(const std::string& writeToFile, const std::string& type,
                          const std::string& link);

    THttpScan& Owner;
    TDispatcher& Dispatcher;
    int ReceivedPageDepth = 0;  // while OnPageReceived runs

    bool AllowRedirect = DefaultAllowRedirect;
    TCrackUrl StartParts;
    int TickTimer = 0;  // the running tick's timer id, 0 when none
    bool Working = false;
    std::string FileOfResults = "thttpscan_results.txt";
    int AreaCounter = 0;
    TQuickSortStringList HostSet;
    TResultsFile ResultsFile;
    THttpDwnld Manager;
    TQuickSortStringList KeywordList;
    bool KeywordsFilterEnabled = false;
    TQuickSortStringList LimiterList;
    bool KeywordsLimiterEnabled = false;
    TLinkReport LinkReport = DefaultLinkReport;
    TLinkScan LinkScan = DefaultLinkScan;
    bool LogsEnabled = false;
    int MaxQueueSize = DefaultMaxQueueSize;
    int HttpPort = DefaultHttpPort;
    std::string Referer;
    bool SeekRobotsTxt = false;
    std::string StartingUrl;
    // The running or last crawl received its start page (StartingUrl).
    bool StartReceived = false;
    bool StartGuard = false;
    bool StopGuard = false;
    TQuickSortStringList TypeList;
    bool TypeFilterEnabled = false;
    // The canonical form (CanonicalForm) of every address the crawl has taken, compared exactly:
    // scheme and host are already in small letters there, while path and query keep their case,
    // as servers may tell "/A.html" and "/a.html" apart.
    TAddressSet VisitedSet;
    // The addresses taken into VisitedSet without a link (the start address, refresh targets), so
    // without their host going into HostSet: a link to one of them still records its host. Every
    // other address of VisitedSet came from a link whose host HostSet holds.
    std::unordered_set<std::string> TakenWithoutLink;
    int TickInterval = 50;
    bool EagerTicks = true;
    bool EagerTickPending = false;
    // Tasks posted to the host's loop hold this weakly and do nothing once the state is gone.
    std::shared_ptr<int> Alive = std::make_shared<int>(0);
};
