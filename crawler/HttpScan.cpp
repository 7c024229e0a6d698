/*
 * Implements the crawler component's private part and its property accessors. TImpl connects the
 * download manager's callbacks to the owner's events. It starts a crawl by checking the start
 * address and putting it in canonical form, then drives the manager from a periodic dispatcher
 * timer, plus eager ticks posted when fetches end. Once the manager reports nothing left, the tick
 * stops the timer and posts Finish as a task of its own; each posted task holds a weak pointer to
 * Alive, so one that outlives TImpl does nothing. THttpScan's destructor winds a running crawl
 * down synchronously, and each setter keeps the old value when its rule rejects the new one.
 */
#include "crawler/HttpScan.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "crawler/RequestHead.h"
#include "crawler/ScanImpl.h"
#include "crawler/WebAddress.h"

namespace {

// What a failure says when nothing more is known of it: a status alone, or a failed download.
std::string FailureWithoutReason(unsigned code) {
    // For example, code 0 gives "download failed" and code 404 gives "HTTP status 404".
    return code == 0 ? std::string("download failed") : "HTTP status " + std::to_string(code);
}

}  // namespace

THttpScan::TImpl::TImpl(THttpScan& owner, TDispatcher& dispatcher)
    : Owner(owner), Dispatcher(dispatcher), Manager(dispatcher) {
    HostSet.SetCapacity(10000);
    KeywordList.SetTextStr("track\r\nhitbox\r\nreferer\r\nstat\r\ncount\r\n");
    KeywordList.Sort();
    TypeList.SetTextStr("gif");

    Manager.ConcurrentDownloads = DefaultConcurrentDownloads;
    Manager.DepthSearchLevel = DefaultDepthSearchLevel;
    Manager.LeavesFirst = false;
    Manager.Mode = 1;
    Manager.MaxQueueSize = MaxQueueSize;
    // Each page the manager hands over is analyzed by ProcessPage.
    Manager.OnPage = [this](THttpGet& request) { ProcessPage(request); };
    Manager.OnStats = [this](const TCrawlStats& s) {
        if (Owner.OnUpdatedStats) {
            Owner.OnUpdatedStats(Owner, s.InQueue, s.Downloading, s.ToAnalyze, s.Done, s.Retries,
                                 s.Errors);
        }
    };
    Manager.OnFailure = [this](const std::string& url, unsigned code, const std::string& message) {
        if (Owner.OnError) {
            // An empty message is replaced here, so OnError never receives an empty text, even
            // when the manager knows no reason.
            Owner.OnError(Owner, url, code, message.empty() ? FailureWithoutReason(code) : message);
        }
    };
    Manager.OnWorkingChanged = [this](bool working) {
        if (Owner.OnWorking) {
            Owner.OnWorking(Owner, working);
        }
        // The per-crawl sets are emptied only after OnWorking has run, so the next Start begins
        // with no visited addresses or hosts.
        if (!working) {
            VisitedSet.Clear();
            TakenWithoutLink.clear();
            HostSet.Clear();
        }
    };
    // Every fetch end asks for an eager tick; ScheduleEagerTick ignores the request unless eager
    // ticks are on and the tick timer runs.
    Manager.OnFetchEnded = [this](THttpGet&) { ScheduleEagerTick(); };
    Manager.OnPrepareFetch = [this](THttpGet& slot) {
        TKeptCopy copy;
        // The validators go on the slot only when the host reports a kept copy; without
        // OnKeptCopy, or when it returns false, the slot's fields are left untouched.
        if (Owner.OnKeptCopy && Owner.OnKeptCopy(Owner, slot.Address.Url, copy)) {
            slot.IfNoneMatch = copy.ETag;
            slot.IfModifiedSince = copy.LastModified;
        }
    };
    Manager.OnNotModified = [this](THttpGet& slot) {
        // Without an OnReadKeptCopy handler this returns false, which makes the page be fetched
        // again, whole.
        return Owner.OnReadKeptCopy && Owner.OnReadKeptCopy(Owner, slot.Address.Url, slot.Body);
    };
    Manager.OnHeaders = [this](THttpGet& slot, int status) {
        // Head lines are not logged once a stop has been asked for.
        if (LogsEnabled && !Manager.Stopping()) {
            Log("html head complete (" + std::to_string(status) + "):" + slot.Address.Url);
        }
    };
}

THttpScan::TImpl::~TImpl() {
    // Alive is reset first, so any Tick or Finish task still queued finds it expired.
    // Notifications are cleared before EndFetches, so fetch ends delivered while it waits raise no
    // events.
    Alive.reset();
    if (TickTimer != 0) {
        Dispatcher.StopTimer(TickTimer);
        TickTimer = 0;
    }
    Manager.ClearNotifications();
    Manager.EndFetches();
}

void THttpScan::TImpl::ShowMessage(const std::string& text) {
    if (Owner.OnMessage) {
        Owner.OnMessage(Owner, text);
    }
}

void THttpScan::TImpl::Log(const std::string& text) {
    if (LogsEnabled && Owner.OnLog) {
        Owner.OnLog(Owner, text);
    }
}

bool THttpScan::TImpl::StartCrawl() {
    // StartGuard refuses a nested call, such as Start made from an OnMessage handler while this
    // one runs.
    if (Working || StartGuard) {
        return false;
    }
    StartGuard = true;
    bool ok = true;
    bool started = false;
    // A results file is opened only when a name is set and it is not already open; an empty
    // FileOfResults means no file.
    if (!Manager.Stopping() && !ResultsFile.IsOpen() && !FileOfResults.empty()) {
        if (!ResultsFile.Open(FileOfResults)) {
            ShowMessage("unable to create file: " + FileOfResults);
            ok = false;
        }
    }
    if (ok && StartingUrl.empty()) {
        ShowMessage("no URL specified");
        ok = false;
    }
    if (ok) {
        // User information of the start address is kept for requests to its origin only; the
        // crawl, its events and its messages go on with the address without it.
        TCrackUrl written;
        // The user information is read from the address as given, before WithoutUserInfo strips
        // it.
        written.Crack(StartingUrl);
        StartingUrl = WithoutUserInfo(StartingUrl);
        // The crawl knows the start address by its canonical form, as it knows every link, so a
        // link back to it is the same page.
        const std::optional<std::string> canonical = CanonicalAddress(StartingUrl);
        if (!canonical || !StartParts.Crack(*canonical) ||
            (StartParts.Scheme != "http" && StartParts.Scheme != "https")) {
            ShowMessage(std::string(InvalidStartMessage) + StartingUrl);
            ok = false;
        } else {
            TFetchSettings& settings = Manager.Settings;
            settings.StartUserName = written.UserName;
            settings.StartPassword = written.Password;
            // The start credentials are tied to this scheme, host and port only.
            settings.CredentialOrigin = {StartParts.Scheme, StartParts.HostName, StartParts.Port};
            StartingUrl = *canonical;
        }
    }
    // Insert returns false for an address already visited; Start then returns false without any
    // message.
    if (ok && VisitedSet.Insert(StartingUrl)) {
        TakenWithoutLink.insert(StartingUrl);
        // Without a Referer, the start address serves as its own referer.
        Manager.AddUrl(StartingUrl, Referer.empty() ? StartingUrl : WithoutUserInfo(Referer), 1, 0);
        // A nonzero TickTimer marks a running timer; the other members test it against 0.
        TickTimer = Dispatcher.StartTimer(TickInterval, [this] { Tick(); });
        StartReceived = false;
        Working = true;
        started = true;
    }
    StartGuard = false;
    return started;
}

void THttpScan::TImpl::Tick() {
    // A tick that arrives after the manager has stopped working does nothing.
    if (!Manager.Working()) {
        return;
    }
    Manager.Step();
    // UpdateStats returning false means nothing is left to do: the file is closed and the timer is
    // stopped, so no further tick runs before the posted Finish.
    if (!Manager.UpdateStats()) {
        ResultsFile.Close();
        // The tick ends here; the finish follows as a task of its own, once this tick is over.
        Dispatcher.StopTimer(TickTimer);
        TickTimer = 0;
        Dispatcher.Post([this, alive = std::weak_ptr<int>(Alive)] {
            if (alive.lock()) {
                Finish();
            }
        });
    } else if (Manager.HasWorkForNextStep()) {
        // Work is left for the next step, so the next tick is posted at once instead of waiting
        // for the timer.
        ScheduleEagerTick();
    }
}

void THttpScan::TImpl::ScheduleEagerTick() {
    // At most one eager tick is queued at a time, and none is queued when eager ticks are off or
    // the timer has stopped.
    if (!EagerTicks || EagerTickPending || TickTimer == 0) {
        return;
    }
    EagerTickPending = true;
    Dispatcher.Post([this, alive = std::weak_ptr<int>(Alive)] {
        if (alive.lock()) {
            EagerTickPending = false;
            // The timer may have been stopped between posting and running, for example when a tick
            // found the crawl finished.
            if (TickTimer != 0) {
                Tick();
            }
        }
    });
}

void THttpScan::TImpl::Finish() {
    // Finish clears the stopping flag along with the working state, so a later Start is not taken
    // for a stopping crawl.
    Working = false;
    Manager.SetStopping(false);
    Manager.SetWorking(false);
}

THttpScan::THttpScan(TDispatcher& dispatcher) : Impl(std::make_unique<TImpl>(*this, dispatcher)) {}

THttpScan::~THttpScan() {
    TImpl& impl = *Impl;
    // The timer is stopped first because EndFetches runs the dispatcher's pending work, and a tick
    // must not run during that wait.
    if (impl.TickTimer != 0) {
        impl.Dispatcher.StopTimer(impl.TickTimer);
        impl.TickTimer = 0;
    }
    if (!impl.Working) {
        return;
    }
    // Stopping is set before the fetches are ended, so the manager starts no new fetch.
    impl.Manager.SetStopping(true);
    impl.Manager.EndFetches();
    // Waiting for the finish posted by a last tick may have run it.
    if (!impl.Working) {
        return;
    }
    // The crawl winds down as a stopped one does, its ticks run here one after the other: nothing
    // is fetched any more, so nothing is worth waiting for, and no host loop is needed.
    do {
        // Runs the manager's steps until UpdateStats reports nothing left, the same condition
        // under which Tick posts Finish.
        impl.Manager.Step();
    } while (impl.Manager.UpdateStats());
    impl.ResultsFile.Close();
    impl.Finish();
}

bool THttpScan::Start(const std::string& url) {
    // While a crawl runs, the url argument does not overwrite StartingUrl.
    if (Impl->Working) {
        return false;
    }
    if (!url.empty()) {
        Impl->StartingUrl = url;
    }
    return Impl->StartCrawl();
}

bool THttpScan::Stop() {
    // Returns false both for a nested call and when a stop is already in progress, so a repeated
    // Stop issues nothing.
    if (Impl->StopGuard || Impl->Manager.Stopping()) {
        return false;
    }
    Impl->StopGuard = true;
    // On an idle component, Stop changes nothing and returns false.
    const bool issued = Impl->Working;
    if (issued) {
        Impl->Manager.SetStopping(true);
    }
    Impl->StopGuard = false;
    return issued;
}

bool THttpScan::IsRunning() const {
    return Impl->Working;
}

bool THttpScan::StartPageReceived() const {
    return Impl->StartReceived;
}

const std::string& THttpScan::Agent() const {
    return Impl->Manager.Settings.Agent;
}
void THttpScan::SetAgent(const std::string& value) {
    if (FitsRequestHead(value)) {
        Impl->Manager.Settings.Agent = value;
    }
}
bool THttpScan::AllowRedirect() const {
    return Impl->AllowRedirect;
}
void THttpScan::SetAllowRedirect(bool value) {
    Impl->AllowRedirect = value;
}
int THttpScan::ConcurrentDownloads() const {
    return Impl->Manager.ConcurrentDownloads;
}
void THttpScan::SetConcurrentDownloads(int value) {
    if (value > 0) {
        Impl->Manager.ConcurrentDownloads = value;
    }
}
int THttpScan::StreamsPerConnection() const {
    return Impl->Manager.StreamsPerConnection;
}
void THttpScan::SetStreamsPerConnection(int value) {
    if (value > 0 && value <= MaxStreamsPerConnection) {
        Impl->Manager.StreamsPerConnection = value;
    }
}
int THttpScan::ReceivedPageDepth() const {
    return Impl->ReceivedPageDepth;
}
int THttpScan::DepthSearchLevel() const {
    return Impl->Manager.DepthSearchLevel;
}
void THttpScan::SetDepthSearchLevel(int value) {
    if (value > 0) {
        Impl->Manager.DepthSearchLevel = value;
    }
}
const std::string& THttpScan::FileOfResults() const {
    return Impl->FileOfResults;
}
void THttpScan::SetFileOfResults(const std::string& value) {
    // For example, "out.txt" becomes <current directory>/Download/out.txt, while "dir/out.txt" is
    // kept as given. If current_path fails, it yields an empty path, so the result is the relative
    // "Download/out.txt".
    if (!value.empty() && value.find('/') == std::string::npos) {
        std::error_code error;
        const auto current = std::filesystem::current_path(error);
        Impl->FileOfResults = (current / "Download" / value).string();
    } else {
        Impl->FileOfResults = value;
    }
}
int THttpScan::HttpPort() const {
    return Impl->HttpPort;
}
void THttpScan::SetHttpPort(int value) {
    Impl->HttpPort = value;
}
bool THttpScan::KeywordsFilterEnabled() const {
    return Impl->KeywordsFilterEnabled;
}
void THttpScan::SetKeywordsFilterEnabled(bool value) {
    Impl->KeywordsFilterEnabled = value;
}
bool THttpScan::KeywordsLimiterEnabled() const {
    return Impl->KeywordsLimiterEnabled;
}
void THttpScan::SetKeywordsLimiterEnabled(bool value) {
    Impl->KeywordsLimiterEnabled = value;
}
bool THttpScan::LeavesFirst() const {
    return Impl->Manager.LeavesFirst;
}
void THttpScan::SetLeavesFirst(bool value) {
    Impl->Manager.LeavesFirst = value;
}
TLinkReport THttpScan::LinkReport() const {
    return Impl->LinkReport;
}
void THttpScan::SetLinkReport(TLinkReport value) {
    Impl->LinkReport = value;
}
TLinkScan THttpScan::LinkScan() const {
    return Impl->LinkScan;
}
void THttpScan::SetLinkScan(TLinkScan value) {
    Impl->LinkScan = value;
}
bool THttpScan::LogsEnabled() const {
    return Impl->LogsEnabled;
}
void THttpScan::SetLogsEnabled(bool value) {
    Impl->LogsEnabled = value;
    if (value) {
        // The manager's log hook exists only while logs are enabled; its lines are also dropped
        // while a stop is in progress.
        Impl->Manager.OnLogLine = [impl = Impl.get()](const std::string& line) {
            if (!impl->Manager.Stopping()) {
                impl->Log(line);
            }
        };
    } else {
        Impl->Manager.OnLogLine = nullptr;
    }
}
int THttpScan::MaxQueueSize() const {
    return Impl->MaxQueueSize;
}
void THttpScan::SetMaxQueueSize(int value) {
    // Values up to 9 are rejected; the accepted value is kept both here and in the manager.
    if (value > 9) {
        Impl->MaxQueueSize = value;
        Impl->Manager.MaxQueueSize = value;
    }
}
const std::string& THttpScan::Password() const {
    return Impl->Manager.Settings.Password;
}
void THttpScan::SetPassword(const std::string& value) {
    Impl->Manager.Settings.Password = value;
}
const std::string& THttpScan::ProxyAddress() const {
    return Impl->Manager.Settings.ProxyAddress;
}
void THttpScan::SetProxyAddress(const std::string& value) {
    Impl->Manager.Settings.ProxyAddress = value;
}
const std::string& THttpScan::ProxyPassword() const {
    return Impl->Manager.Settings.ProxyPassword;
}
void THttpScan::SetProxyPassword(const std::string& value) {
    Impl->Manager.Settings.ProxyPassword = value;
}
int THttpScan::ProxyPort() const {
    return Impl->Manager.Settings.ProxyPort;
}
void THttpScan::SetProxyPort(int value) {
    Impl->Manager.Settings.ProxyPort = value;
}
TProxyType THttpScan::ProxyType() const {
    return Impl->Manager.Settings.ProxyType;
}
void THttpScan::SetProxyType(TProxyType value) {
    Impl->Manager.Settings.ProxyType = value;
}
const std::string& THttpScan::ProxyUser() const {
    return Impl->Manager.Settings.ProxyUser;
}
void THttpScan::SetProxyUser(const std::string& value) {
    if (FitsRequestHead(value)) {
        Impl->Manager.Settings.ProxyUser = value;
    }
}
const std::string& THttpScan::Referer() const {
    return Impl->Referer;
}
void THttpScan::SetReferer(const std::string& value) {
    if (FitsRequestHead(value)) {
        Impl->Referer = value;
    }
}
int THttpScan::Retries() const {
    return Impl->Manager.Retries;
}
void THttpScan::SetRetries(int value) {
    if (value >= 0) {
        // A value above MaxRetries is stored as MaxRetries.
        Impl->Manager.Retries = std::min(value, MaxRetries);
    }
}
bool THttpScan::SeekRobotsTxt() const {
    return Impl->SeekRobotsTxt;
}
void THttpScan::SetSeekRobotsTxt(bool value) {
    Impl->SeekRobotsTxt = value;
}
const std::string& THttpScan::StartingUrl() const {
    return Impl->StartingUrl;
}
void THttpScan::SetStartingUrl(const std::string& value) {
    Impl->StartingUrl = value;
}
int THttpScan::TimeOut() const {
    return Impl->Manager.Settings.TimeOut;
}
void THttpScan::SetTimeOut(int value) {
    if (value > 0) {
        Impl->Manager.Settings.TimeOut = value;
    }
}
bool THttpScan::TypeFilterEnabled() const {
    return Impl->TypeFilterEnabled;
}
void THttpScan::SetTypeFilterEnabled(bool value) {
    Impl->TypeFilterEnabled = value;
}
const std::string& THttpScan::UserName() const {
    return Impl->Manager.Settings.UserName;
}
void THttpScan::SetUserName(const std::string& value) {
    if (FitsRequestHead(value)) {
        Impl->Manager.Settings.UserName = value;
    }
}
std::string THttpScan::Version() const {
    return "v4.2 (build 4.2.1)";
}
int THttpScan::TickInterval() const {
    return Impl->TickInterval;
}
void THttpScan::SetTickInterval(int value) {
    if (value >= 1) {
        Impl->TickInterval = value;
    }
}
bool THttpScan::EagerTicks() const {
    return Impl->EagerTicks;
}
void THttpScan::SetEagerTicks(bool value) {
    Impl->EagerTicks = value;
}
std::size_t THttpScan::MaxBodySize() const {
    return Impl->Manager.Settings.MaxBodySize;
}
void THttpScan::SetMaxBodySize(std::size_t value) {
    if (value > 0) {
        Impl->Manager.Settings.MaxBodySize = value;
    }
}
const std::string& THttpScan::CaFile() const {
    return Impl->Manager.Settings.CaFile;
}
void THttpScan::SetCaFile(const std::string& value) {
    Impl->Manager.Settings.CaFile = value;
}
bool THttpScan::ObeyRobotsTxt() const {
    return Impl->Manager.ObeyRobotsTxt;
}
void THttpScan::SetObeyRobotsTxt(bool value) {
    Impl->Manager.ObeyRobotsTxt = value;
}
double THttpScan::MaxRequestsPerSecond() const {
    return Impl->Manager.MaxRequestsPerSecond;
}
void THttpScan::SetMaxRequestsPerSecond(double value) {
    // Also keeps NaN out.
    if (value >= 0) {
        Impl->Manager.MaxRequestsPerSecond = value;
    }
}
