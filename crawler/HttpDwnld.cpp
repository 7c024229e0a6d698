/*
 * Runs a crawl's downloads from the main thread. Addresses enter a queue bounded by MaxQueueSize,
 * with an ordered overflow behind it. Each Step moves every slot (one THttpGet on the shared
 * TFetchEngine) through Idle, Running, Finished, Received or Failed and hands results to the
 * owner's callbacks. Picking a queued address respects retry times, per-host pacing and
 * Retry-After holds, robots.txt (fetched once per host before its pages), and a connection budget
 * that HTTP/2 streams do not use up. Generation is bumped by every change that could make a
 * blocked pick possible, so that a block recorded in PickQueued is looked at again.
 */
#include "crawler/HttpDwnld.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <utility>

#include "crawler/AsciiCase.h"

namespace {

// The value every reported statistic takes after a reset, so that the next report goes out.
constexpr int Unreported = 99999;

// The key of address's host: "scheme://host[:port]" in lower case, without user information and
// without the scheme's default port; empty for an address that is not http or https. Read from
// the text alone: queued addresses are in canonical form, and no parse is spent per look.
std::string HostKeyOf(std::string_view address) {
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos) {
        return {};
    }
    const std::string scheme = AsciiLower(address.substr(0, separator));
    if (scheme != "http" && scheme != "https") {
        return {};
    }
    std::string_view authority = address.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // rfind, so only the part after the last '@' is kept as host and port.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string host = AsciiLower(authority);
    const std::string_view defaultPort = scheme == "http" ? ":80" : ":443";
    if (host.ends_with(defaultPort)) {
        host.resize(host.size() - defaultPort.size());
    }
    if (host.empty()) {
        return {};
    }
    return scheme + "://" + host;
}

// The path and query of address ("/" when it names none), as robots.txt rules are matched.
std::string_view PathAndQueryOf(std::string_view address) {
    const std::size_t separator = address.find("://");
    std::string_view rest =
        separator == std::string_view::npos ? address : address.substr(separator + 3);
    const std::size_t start = rest.find_first_of("/?#");
    if (start == std::string_view::npos) {
        return "/";
    }
    rest = rest.substr(start);
    rest = rest.substr(0, rest.find('#'));
    return rest.empty() || rest.front() != '/' ? "/" : rest;
}

// The failure message of a page whose body ended early.
std::string CutMessage(const THttpGet& slot) {
    // ContentLength is compared only when it exceeds what arrived, so an unknown or smaller length
    // gives the second message.
    if (slot.ContentLength > static_cast<long long>(slot.Body.size())) {
        return "body cut short: " + std::to_string(slot.Body.size()) + " of " +
               std::to_string(slot.ContentLength) + " bytes received";
    }
    return "body cut short: the connection closed early";
}

// The media type of a Content-Type value as a message can show it: without parameters, printable
// ASCII only, at most 100 characters.
std::string MediaTypeText(const std::string& contentType) {
    // Example: "text/plain; charset=utf-8" gives "text/plain"; a control byte or a non-ASCII byte
    // shows as '?'.
    std::string text;
    for (const char c : contentType.substr(0, contentType.find(';'))) {
        if (text.size() == 100) {
            break;
        }
        if (c != ' ' && c != '\t') {
            text += c > ' ' && c < 0x7F ? c : '?';
        }
    }
    return text.empty() ? std::string("no type named") : text;
}

}  // namespace

THttpDwnld::THttpDwnld(TDispatcher& dispatcher) : Dispatcher(dispatcher), Engine(dispatcher) {}

THttpDwnld::~THttpDwnld() {
    // Callbacks are cleared before the fetches end, so the aborted fetches' endings reach no owner
    // code during teardown.
    ClearNotifications();
    EndFetches();
}

void THttpDwnld::EndFetches() {
    // All abort first, so the threads wind down side by side.
    for (auto& slot : SlotList) {
        slot->Abort();
    }
    for (std::size_t i = 0; i < SlotList.size(); ++i) {
        // Indexed rather than range-for, so the list is read afresh on each call.
        SlotList[i]->EndFetch();
    }
}

void THttpDwnld::ClearNotifications() {
    OnPage = nullptr;
    OnFailure = nullptr;
    OnLogLine = nullptr;
    OnStats = nullptr;
    OnWorkingChanged = nullptr;
    OnHeaders = nullptr;
    OnFetchEnded = nullptr;
    OnPrepareFetch = nullptr;
    OnNotModified = nullptr;
    for (auto& slot : SlotList) {
        slot->OnHeaders = nullptr;
        slot->OnFinished = nullptr;
    }
}

void THttpDwnld::Log(const std::string& line) {
    if (OnLogLine) {
        // Mode 1 marks every line of this downloader with "HTML: ".
        OnLogLine(Mode == 1 ? "HTML: " + line : line);
    }
}

void THttpDwnld::AddUrl(const std::string& url, const std::string& referer, int depth,
                        int attempts) {
    // Adds are dropped while stopping. The first add of an idle downloader starts a new crawl,
    // which also empties both queues.
    if (IsStopping) {
        return;
    }
    if (!IsWorking) {
        ResetStats();
        SetWorking(true);
    }
    // Once anything waits in the overflow, later addresses queue behind it to keep the order.
    if (Overflow.Empty() && Queue.Count() < static_cast<std::size_t>(std::max(MaxQueueSize, 0))) {
        Queue.Add(url, TUrlObject{attempts, depth, referer, {}});
    } else {
        Overflow.Add(url, TUrlObject{attempts, depth, referer, {}});
    }
    ++Generation;
}

void THttpDwnld::SetWorking(bool value) {
    IsWorking = value;
    if (OnWorkingChanged) {
        OnWorkingChanged(value);
    }
}

void THttpDwnld::SetStopping(bool value) {
    IsStopping = value;
    if (value) {
        for (auto& slot : SlotList) {
            slot->Abort();
        }
    }
}

void THttpDwnld::ResetStats() {
    DoneCount = 0;
    ErrorCount = 0;
    RetriedCount = 0;
    // Every field differs from any real count, so the next UpdateStats always sees a change and
    // reports.
    Reported = {Unreported, Unreported, Unreported, Unreported, Unreported, Unreported};
    if (OnStats) {
        OnStats(TCrawlStats{});
    }
    Queue.Clear();
    Overflow.Clear();
    // A new crawl asks every host again; fetches of robots.txt still running count for nothing.
    Hosts.clear();
    AnyMultiplexing = false;
    Pacing.Clear();
    Holds.clear();
    ++Generation;
}

void THttpDwnld::Step() {
    if (!IsWorking) {
        return;
    }
    // Set on every step, so a changed MaxRequestsPerSecond applies to the next pick.
    Pacing.SetMaxRequestsPerSecond(MaxRequestsPerSecond);
    if (ObeyRobotsTxt != SeenObeyRobotsTxt || MaxRequestsPerSecond != SeenMaxRequestsPerSecond) {
        SeenObeyRobotsTxt = ObeyRobotsTxt;
        SeenMaxRequestsPerSecond = MaxRequestsPerSecond;
        // Both settings change ConnectionBudget and the picks, so a recorded block no longer
        // holds.
        ++Generation;
    }
    if (SlotList.size() != SlotLimit()) {
        ResizeSlots();
    }
    if (IsStopping) {
        // While stopping nothing new starts; slots already at work are still walked below, so
        // their results are released.
        Queue.Clear();
        Overflow.Clear();
    } else {
        RefillQueue();
        StartIdleSlots();
    }
    for (std::size_t i = 0; i < SlotList.size(); ++i) {
        THttpGet& slot = *SlotList[i];
        switch (slot.SlotState) {
            case Idle:
                TakeUrl(i);
                break;
            case Finished: {
                if (Logging()) {
                    Log("thread done: " + slot.Address.Url);
                }
                if (slot.Multiplexed) {
                    // The flag raises SlotLimit and so the slot count (ResizeSlots on the next
                    // Step) for every host, and lets this host's later fetches run as streams
                    // outside the connection budget.
                    const std::string host =
                        HostKeyOf(slot.PageAddress.empty() ? slot.Address.Url : slot.PageAddress);
                    if (!host.empty() && !Hosts[host].Multiplexes) {
                        Hosts[host].Multiplexes = true;
                        AnyMultiplexing = true;
                        ++Generation;
                    }
                }
                if (const auto robots = RobotsFetches.find(&slot); robots != RobotsFetches.end()) {
                    const std::string host = robots->second;
                    RobotsFetches.erase(robots);
                    // A robots.txt fetch never reaches the page handling below.
                    FinishRobots(slot, host);
                    Release(slot);
                    break;
                }
                if (slot.NotModified) {
                    // The kept copy is current: it stands for the page. When it cannot be read,
                    // the page is asked for again, whole.
                    if (OnNotModified && OnNotModified(slot)) {
                        Log("not modified: " + slot.Address.Url);
                        // Presented as a 200 Received page, so the next Step passes it to OnPage
                        // like a fresh download.
                        slot.Status = 200;
                        slot.Succeeded = true;
                        slot.SlotState = Received;
                    } else {
                        slot.IfNoneMatch.clear();
                        slot.IfModifiedSince.clear();
                        // The slot stays occupied through the refetch. Only when Fetch leaves it
                        // Idle (no start) is the occupation given back.
                        slot.Fetch();
                        if (slot.SlotState == Idle) {
                            Release(slot);
                        }
                    }
                    break;
                }
                if (HoldForRetryAfter(slot, HostKeyOf(slot.Address.Url))) {
                    // Back into the queue like a retry, but with its attempts unspent.
                    Queue.Add(slot.Address.Url,
                              TUrlObject{slot.Attempts, slot.Depth, slot.Referer, {}});
                    Release(slot);
                    break;
                }
                if (slot.NotHtml && slot.Depth == 1) {
                    // The start address leads nowhere when it is no HTML page; other addresses
                    // that are not go unmentioned.
                    ReportFailure(slot.Address.Url, static_cast<unsigned>(slot.ReasonStatus),
                                  "not an HTML page (" + MediaTypeText(slot.ContentType) + ")");
                }
                // A failed non-HTML fetch is released without a report or a retry. Other failures
                // go to RetryOrGiveUp on the next Step.
                if (slot.Succeeded) {
                    slot.SlotState = Received;
                } else if (slot.NotHtml) {
                    Release(slot);
                } else {
                    slot.SlotState = Failed;
                }
                break;
            }
            case Received:
                // Released before OnPage, so the owner's code may already add addresses that this
                // slot can take.
                Release(slot);
                if (slot.Status == 200) {
                    ++DoneCount;
                    // What came is searched all the same; the user learns it is not all.
                    if (slot.Cut) {
                        // Counted as an error as well as a done page.
                        ReportFailure(slot.Address.Url, 200, CutMessage(slot));
                    }
                    if (!IsStopping && OnPage) {
                        OnPage(slot);
                    }
                } else {
                    // Another success (201, 204, 206, ...) is no page; asking again gives the same.
                    ReportFailure(slot.Address.Url, static_cast<unsigned>(slot.Status),
                                  slot.Reason);
                }
                break;
            case Failed:
                RetryOrGiveUp(slot);
                Release(slot);
                break;
            case Disabled:
            case Assigning:
            case Running:
                break;
        }
    }
}

void THttpDwnld::ReportFailure(const std::string& url, unsigned code, const std::string& message) {
    // A stop silences failures: they are neither counted nor reported.
    if (IsStopping) {
        return;
    }
    ++ErrorCount;
    if (OnFailure) {
        OnFailure(url, code, message);
    }
}

void THttpDwnld::RetryOrGiveUp(THttpGet& slot) {
    if (IsStopping) {
        return;
    }
    const int status = slot.ReasonStatus;
    // Status 0 (no HTTP answer), 408, 429 and 5xx count as passing failures unless the fetch
    // marked itself NoRetry. Every other status is reported at once.
    const bool transient = !slot.NoRetry && (status == 0 || status == 408 || status == 429 ||
                                             (status >= 500 && status <= 599));
    if (!transient || slot.Attempts >= AllowedRetries()) {
        Log("GetHttp_Error " + slot.Address.Url);
        ReportFailure(slot.Address.Url, static_cast<unsigned>(status), slot.Reason);
        return;
    }
    const int attempts = slot.Attempts + 1;
    // Example: RetryBaseDelay 500 ms and a third attempt give 500 doubled twice, 2000 ms,
    // stretched to 2000..3000 ms. A longer Retry-After wins.
    auto delay = RetryDelay(attempts);
    if (!slot.RetryAfter.empty()) {
        delay = std::max<std::chrono::steady_clock::duration>(
            delay, RetryAfterDelay(slot.RetryAfter, std::chrono::system_clock::now()));
    }
    const TTime notBefore = std::chrono::steady_clock::now() + delay;
    Queue.Add(slot.Address.Url, TUrlObject{attempts, slot.Depth, slot.Referer, notBefore});
    ++RetriedCount;
    ++Generation;
    Log("retrying " + slot.Address.Url + " in " +
        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()) +
        " ms (" + slot.Reason + ")");
}

std::chrono::steady_clock::duration THttpDwnld::RetryDelay(int attempts) {
    using TMs = std::chrono::milliseconds;
    // The cap is applied before the stretch, so a wait can reach one and a half times
    // MaxRetryDelay.
    const TMs base = std::clamp(RetryBaseDelay, TMs{0}, MaxRetryDelay);
    TMs delay = base;
    // Doubling stops once the cap is reached, which also keeps large attempt counts from
    // overflowing.
    for (int i = 1; i < attempts && delay < MaxRetryDelay; ++i) {
        delay *= 2;
    }
    delay = std::min(delay, MaxRetryDelay);
    // Up to half again, so that addresses that failed together do not come back together, and
    // each wait still stays longer than the one before.
    std::uniform_real_distribution<double> stretch(1.0, 1.5);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(static_cast<double>(delay.count()) *
                                                  stretch(Jitter)));
}

int THttpDwnld::ConnectionBudget() const {
    const int connections = std::max(ConcurrentDownloads, 0);
    // Example: ConcurrentDownloads 4 allows 8 connection fetches when neither a rate limit nor
    // robots.txt applies, else 4.
    return MaxRequestsPerSecond > 0 || ObeyRobotsTxt ? connections : 2 * connections;
}

std::size_t THttpDwnld::SlotLimit() const {
    const auto connections = static_cast<std::size_t>(std::max(ConcurrentDownloads, 0));
    const auto budget = static_cast<std::size_t>(ConnectionBudget());
    // Example: 4 connections with Streams() 10 give 40 slots once any host multiplexes; most of
    // them can only carry streams.
    return AnyMultiplexing ? std::max(budget, connections * static_cast<std::size_t>(Streams()))
                           : budget;
}

bool THttpDwnld::Multiplexes(const std::string& host) const {
    if (!AnyMultiplexing || host.empty()) {
        return false;
    }
    const auto found = Hosts.find(host);
    return found != Hosts.end() && found->second.Multiplexes;
}

void THttpDwnld::Release(THttpGet& slot) {
    if (!slot.Stream) {
        // Streams never counted against ConnectionFetches (see Occupy), so only connection fetches
        // give one back. A block caused by a full budget is then lifted through Generation.
        --ConnectionFetches;
        if (BlockedOnConnections) {
            ++Generation;
        }
    }
    slot.Stream = false;
    slot.SlotState = Idle;
}

void THttpDwnld::ResizeSlots() {
    Engine.SetMaxHostConnections(ConcurrentDownloads);
    Engine.SetMaxStreams(Streams());
    const std::size_t wanted = SlotLimit();
    if (SlotList.size() < wanted) {
        while (SlotList.size() < wanted) {
            SlotList.push_back(std::make_unique<THttpGet>(Engine));
        }
        return;
    }
    // Slots beyond the limit that are busy keep running. The list is cut only once every extra
    // slot is Disabled, and a later Step retries, since the size still differs from SlotLimit.
    bool allDisabled = true;
    for (std::size_t i = wanted; i < SlotList.size(); ++i) {
        THttpGet& slot = *SlotList[i];
        if (slot.SlotState == Idle) {
            slot.SlotState = Disabled;
        } else if (slot.SlotState != Disabled) {
            allDisabled = false;
        }
    }
    if (allDisabled) {
        SlotList.resize(wanted);
    }
}

void THttpDwnld::RefillQueue() {
    std::string address;
    TUrlObject record;
    const auto limit = static_cast<std::size_t>(std::max(MaxQueueSize, 0));
    while (!Overflow.Empty() && Queue.Count() < limit) {
        // Oldest first, so the overflow keeps the order in which AddUrl got the addresses.
        Overflow.TakeOldest(address, record);
        Queue.Add(address, record);
        ++Generation;
    }
}

void THttpDwnld::StartIdleSlots() {
    // Slots past SlotLimit, waiting for ResizeSlots to remove them, get no new work here.
    const std::size_t count = std::min(SlotList.size(), SlotLimit());
    for (std::size_t i = 0; i < count; ++i) {
        TakeUrl(i);
    }
}

THttpDwnld::TPick THttpDwnld::PickQueued(TTime now) {
    TTime waitUntil = TTime::max();
    std::size_t best = 0;
    std::string bestHost;
    bool bestStream = false;
    bool found = false;
    // Measured once per scan: taking this pick is the only start the scan allows.
    const bool connectionFree = ConnectionFetches < ConnectionBudget();
    bool passedForConnection = false;
    for (std::size_t i = 0; i < Queue.Count();) {
        const std::string& address = Queue.Address(i);
        if (const TTime notBefore = Queue.Record(i).NotBefore; notBefore > now) {
            waitUntil = std::min(waitUntil, notBefore);
            ++i;
            continue;
        }
        std::string host = HostKeyOf(address);
        const bool stream = Multiplexes(host);
        // Host-paced, robots-pending and not-yet-due entries are skipped, and the earliest time
        // one of them may become ready is kept for the block.
        if (!stream && !connectionFree) {
            passedForConnection = true;
            ++i;
            continue;
        }
        if (!host.empty()) {
            if (const TTime next = Pacing.NextStart(host); next > now) {
                waitUntil = std::min(waitUntil, next);
                ++i;
                continue;
            }
            if (ObeyRobotsTxt) {
                THostState& state = Hosts[host];
                if (state.Robots == TRobotsState::Unknown) {
                    // The host's robots.txt goes first; the slot is spent on it, and this host's
                    // pages wait as Pending until it is in.
                    return {TPick::Robots, 0, host, stream};
                }
                if (state.Robots == TRobotsState::Pending) {
                    ++i;
                    continue;
                }
                if (!state.Rules.Allows(PathAndQueryOf(address))) {
                    const std::string url = address;
                    // Deleted in place, so i is not advanced: the next entry has moved into
                    // position i.
                    Queue.Delete(i);
                    Log("disallowed by robots.txt: " + url);
                    ReportFailure(url, 0,
                                  state.DeniedReason.empty() ? std::string(DisallowedMessage)
                                                             : std::string(DisallowedMessage) +
                                                                   " (" + state.DeniedReason + ")");
                    continue;
                }
            }
        }
        if (!LeavesFirst) {
            return {TPick::Entry, i, std::move(host), stream};
        }
        // Strictly deeper wins, so among equally deep entries the one queued first is taken.
        if (!found || Queue.Record(i).Depth > Queue.Record(best).Depth) {
            best = i;
            bestHost = host;
            bestStream = stream;
            found = true;
        }
        ++i;
    }
    if (found) {
        return {TPick::Entry, best, bestHost, bestStream};
    }
    // Nothing fits: waitUntil stays TTime::max() when only connections or pending robots.txt stand
    // in the way, so only a Generation change can lift the block.
    BlockedAt = Generation;
    BlockedUntil = waitUntil;
    BlockedOnConnections = passedForConnection;
    return {};
}

void THttpDwnld::TakeUrl(std::size_t index) {
    THttpGet& slot = *SlotList[index];
    if (slot.SlotState != Idle) {
        return;
    }
    // Assigning marks the slot taken while the pick and the owner's OnPrepareFetch run.
    slot.SlotState = Assigning;
    const TTime now = std::chrono::steady_clock::now();
    if (Queue.Count() == 0 || Blocked(now)) {
        slot.SlotState = Idle;
        return;
    }
    const TPick pick = PickQueued(now);
    if (pick.Kind == TPick::Robots) {
        StartRobots(slot, pick.Host, pick.Stream, now);
        return;
    }
    if (pick.Kind == TPick::None) {
        slot.SlotState = Idle;
        return;
    }
    std::string address;
    TUrlObject record;
    // Removed from the queue before the stop check, so an address taken while stopping is dropped,
    // not returned.
    Queue.Take(pick.Index, address, record);
    AssignSlot(slot, address, record, true);
    if (IsStopping) {
        slot.SlotState = Idle;
        return;
    }
    if (!pick.Host.empty()) {
        // The start is recorded only for a fetch that really goes ahead, so an aborted assignment
        // does not delay the host.
        Pacing.Started(pick.Host, now);
    }
    if (Logging()) {
        Log("starting download for " + address);
    }
    Occupy(slot, pick.Stream);
    slot.Fetch();
    // Fetch leaves the slot Idle when the request could not be started; Release undoes the Occupy
    // above.
    if (slot.SlotState == Idle) {
        Release(slot);
    }
}

void THttpDwnld::Occupy(THttpGet& slot, bool stream) {
    slot.Stream = stream;
    if (!stream) {
        // A stream rides on an existing HTTP/2 connection, so it uses no connection budget.
        ++ConnectionFetches;
    }
}

void THttpDwnld::AssignSlot(THttpGet& slot, const std::string& address, const TUrlObject& record,
                            bool page) {
    slot.Address.Crack(address);
    slot.Attempts = record.Attempts;
    slot.Depth = record.Depth;
    slot.Referer = record.Referer;
    // Settings are copied per fetch: a change affects fetches assigned after it.
    slot.Settings = Settings;
    // robots.txt is no page: its head is not announced like one, and it is plain text.
    slot.OnHeaders = page ? OnHeaders : nullptr;
    slot.OnFinished = OnFetchEnded;
    slot.AcceptAnyType = !page;
    slot.IfNoneMatch.clear();
    // Cleared first so that OnPrepareFetch alone decides whether the request is conditional; the
    // NotModified branch of Step relies on that.
    slot.IfModifiedSince.clear();
    if (page && OnPrepareFetch) {
        OnPrepareFetch(slot);
    }
}

void THttpDwnld::StartRobots(THttpGet& slot, const std::string& host, bool stream, TTime now) {
    THostState& state = Hosts[host];
    state.Robots = TRobotsState::Pending;
    const std::string address = host + "/robots.txt";
    // Attempts and depth 0: robots.txt is not a page of the crawl.
    AssignSlot(slot, address, TUrlObject{0, 0, "", {}}, false);
    Pacing.Started(host, now);
    Log("starting download for " + address);
    RobotsFetches[&slot] = host;
    Occupy(slot, stream);
    slot.Fetch();
    if (slot.SlotState == Idle) {
        Release(slot);
        // The address did not split, so neither would the host's pages: nothing to obey.
        RobotsFetches.erase(&slot);
        // Known with its default rules, so the host's pages are picked from now on without rules
        // to check.
        state.Robots = TRobotsState::Known;
        ++Generation;
    }
}

void THttpDwnld::FinishRobots(THttpGet& slot, const std::string& host) {
    const auto found = Hosts.find(host);
    // A result is dropped when stopping, after ResetStats forgot the host, or when the host no
    // longer waits for this fetch.
    if (IsStopping || found == Hosts.end() || found->second.Robots != TRobotsState::Pending) {
        return;
    }
    THostState& state = found->second;
    ++Generation;
    if (HoldForRetryAfter(slot, host)) {
        // Unknown again, so the next PickQueued fetches robots.txt again once the pacing hold
        // ends.
        state.Robots = TRobotsState::Unknown;
        return;
    }
    const int status = slot.Status;
    // No answer the rules could come from: the server failed, refused for now, or never answered.
    const bool unanswered = status < 200 || status == 429 || status >= 500;
    // A failure that would come again (no such host, a refused certificate) is not asked again.
    if (unanswered && !slot.NoRetry && state.FailedFetches < AllowedRetries()) {
        ++state.FailedFetches;
        state.Robots = TRobotsState::Unknown;
        return;
    }
    // A robots.txt that cannot be read forbids everything, as the robots exclusion protocol asks
    // of crawlers: a server in trouble is not to be crawled. The host's pages are then reported
    // as disallowed, with the reason, so the crawl ends instead of waiting for the server.
    state.Rules = TRobotsRules::FromResponse(status, slot.Body, Settings.Agent);
    if (unanswered) {
        // Prefers the fetch's own ReasonStatus and falls back to the HTTP status; with neither,
        // only the reason text is shown.
        const int reasonStatus = slot.ReasonStatus != 0 ? slot.ReasonStatus : status;
        state.DeniedReason = "robots.txt unreadable: ";
        state.DeniedReason += reasonStatus != 0 ? std::to_string(reasonStatus) + " " : "";
        state.DeniedReason += slot.Reason;
    }
    state.Robots = TRobotsState::Known;
    // From now on the host's starts are spaced by the longer of this delay and the rate's
    // interval.
    Pacing.SetCrawlDelay(host, state.Rules.CrawlDelay());
    std::ostringstream line;
    line << "robots.txt of " << host << " (" << status << "): " << state.Rules.RuleCount()
         << " rules, crawl-delay " << state.Rules.CrawlDelay() << " s";
    Log(line.str());
}

bool THttpDwnld::HoldForRetryAfter(const THttpGet& slot, const std::string& host) {
    // Only 429 and 503 answers that carry a Retry-After value hold a host; anything else goes the
    // usual way of success, retry or failure.
    if (IsStopping || host.empty() || (slot.Status != 429 && slot.Status != 503) ||
        slot.RetryAfter.empty()) {
        return false;
    }
    int& holds = Holds[slot.Address.Url];
    // At most MaxRetryAfterHolds holds per address and crawl; after that, the answer is handled
    // like any other failure, with RetryOrGiveUp spending its attempts.
    if (holds >= MaxRetryAfterHolds) {
        return false;
    }
    ++holds;
    const std::chrono::seconds delay =
        RetryAfterDelay(slot.RetryAfter, std::chrono::system_clock::now());
    // Holds the whole host, not just this address; an earlier, longer hold is kept.
    Pacing.Hold(host, std::chrono::steady_clock::now(), delay);
    ++Generation;
    Log(slot.Address.Url + " answered " + std::to_string(slot.Status) + ", next request to " +
        host + " in " + std::to_string(delay.count()) + " s (Retry-After)");
    return true;
}

bool THttpDwnld::HasWorkForNextStep() const {
    bool freeSlot = false;
    for (std::size_t i = 0; i < SlotList.size(); ++i) {
        const TSlotState state = SlotList[i]->SlotState;
        if (state == Finished || state == Received || state == Failed) {
            return true;
        }
        // Idle slots beyond SlotLimit do not count, since StartIdleSlots gives them no work.
        freeSlot = freeSlot || (state == Idle && i < SlotLimit());
    }
    if (!freeSlot) {
        return false;
    }
    const bool refill =
        !Overflow.Empty() && Queue.Count() < static_cast<std::size_t>(std::max(MaxQueueSize, 0));
    // A block recorded by PickQueued makes a filled queue count as no work until it lifts.
    return refill || (Queue.Count() > 0 && !Blocked(std::chrono::steady_clock::now()));
}

bool THttpDwnld::UpdateStats() {
    TCrawlStats now;
    bool busy = false;
    for (const auto& slot : SlotList) {
        now.Downloading += slot->SlotState == Running ? 1 : 0;
        now.ToAnalyze += slot->SlotState == Received ? 1 : 0;
        // Busy counts every slot whose state comes after Idle in TSlotState.
        busy = busy || slot->SlotState > Idle;
    }
    now.InQueue = QueueCount();
    now.Done = DoneCount;
    now.Retries = RetriedCount;
    now.Errors = ErrorCount;
    const bool changed = !(now == Reported);
    if (changed && OnStats) {
        OnStats(now);
        // Only a delivered report is remembered, so without OnStats every call counts as a change.
        Reported = now;
    }
    return now.InQueue > 0 || busy;
}
