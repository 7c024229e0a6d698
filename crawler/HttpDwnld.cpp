#include "crawler/HttpDwnld.h"

#include <algorithm>

namespace {

// The value every reported statistic takes after a reset, so that the next report goes out.
constexpr int Unreported = 99999;

}  // namespace

THttpDwnld::THttpDwnld(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

THttpDwnld::~THttpDwnld() {
    ClearNotifications();
    EndFetches();
}

void THttpDwnld::EndFetches() {
    // All abort first, so the threads wind down side by side.
    for (auto& slot : SlotList) {
        slot->Abort();
    }
    for (std::size_t i = 0; i < SlotList.size(); ++i) {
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
    for (auto& slot : SlotList) {
        slot->OnHeaders = nullptr;
        slot->OnFinished = nullptr;
    }
}

void THttpDwnld::Log(const std::string& line) {
    if (OnLogLine) {
        OnLogLine(Mode == 1 ? "HTML: " + line : line);
    }
}

void THttpDwnld::AddUrl(const std::string& url, const std::string& referer, int depth,
                        int attempts) {
    if (IsStopping) {
        return;
    }
    if (!IsWorking) {
        ResetStats();
        SetWorking(true);
    }
    // Once anything waits in the overflow, later addresses queue behind it to keep the order.
    if (Overflow.Empty() && Queue.Count() < static_cast<std::size_t>(std::max(MaxQueueSize, 0))) {
        Queue.Add(url, TUrlObject{attempts, depth, referer});
    } else {
        Overflow.Add(url, TUrlObject{attempts, depth, referer});
    }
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
    Reported = {Unreported, Unreported, Unreported, Unreported, Unreported, Unreported};
    if (OnStats) {
        OnStats(TCrawlStats{});
    }
    Queue.Clear();
    Overflow.Clear();
}

void THttpDwnld::Step() {
    if (!IsWorking) {
        return;
    }
    if (SlotList.size() != static_cast<std::size_t>(ConcurrentDownloads)) {
        ResizeSlots();
    }
    if (IsStopping) {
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
            case Finished:
                Log("thread done: " + slot.Address.Url);
                slot.SlotState = slot.Succeeded ? Received : slot.NotHtml ? Idle : Failed;
                break;
            case Received:
                slot.SlotState = Idle;
                if (slot.Status == 200) {
                    ++DoneCount;
                    if (!IsStopping && OnPage) {
                        OnPage(slot);
                    }
                } else if ((slot.Status >= 201 && slot.Status <= 299) ||
                           (slot.Status >= 500 && slot.Status <= 599)) {
                    slot.SlotState = Failed;
                } else if (!IsStopping && OnFailure) {
                    OnFailure(slot.Address.Url, static_cast<unsigned>(slot.Status), slot.Reason);
                }
                break;
            case Failed:
                if (slot.Attempts >= Retries) {
                    if (!IsStopping && OnFailure) {
                        OnFailure(slot.Address.Url, static_cast<unsigned>(slot.ReasonStatus),
                                  slot.Reason);
                    }
                    Log("GetHttp_Error " + slot.Address.Url);
                    ++ErrorCount;
                } else if (!IsStopping) {
                    Queue.Add(slot.Address.Url,
                              TUrlObject{slot.Attempts + 1, slot.Depth, slot.Referer});
                    ++RetriedCount;
                }
                slot.SlotState = Idle;
                break;
            case Disabled:
            case Assigning:
            case Running:
                break;
        }
    }
}

void THttpDwnld::ResizeSlots() {
    const auto wanted = static_cast<std::size_t>(std::max(ConcurrentDownloads, 0));
    if (SlotList.size() < wanted) {
        while (SlotList.size() < wanted) {
            SlotList.push_back(std::make_unique<THttpGet>(Dispatcher));
        }
        return;
    }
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
        Overflow.TakeOldest(address, record);
        Queue.Add(address, record);
    }
}

void THttpDwnld::StartIdleSlots() {
    const std::size_t count =
        std::min(SlotList.size(), static_cast<std::size_t>(std::max(ConcurrentDownloads, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        TakeUrl(i);
    }
}

std::size_t THttpDwnld::NextQueued() const {
    if (!LeavesFirst) {
        return 0;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < Queue.Count(); ++i) {
        if (Queue.Record(i).Depth > Queue.Record(best).Depth) {
            best = i;
        }
    }
    return best;
}

void THttpDwnld::TakeUrl(std::size_t index) {
    THttpGet& slot = *SlotList[index];
    if (slot.SlotState != Idle) {
        return;
    }
    slot.SlotState = Assigning;
    if (Queue.Count() == 0) {
        slot.SlotState = Idle;
        return;
    }
    const std::size_t taken = NextQueued();
    const std::string address = Queue.Address(taken);
    const TUrlObject record = Queue.Record(taken);
    slot.Address.Crack(address);
    slot.Attempts = record.Attempts;
    slot.Depth = record.Depth;
    slot.Referer = record.Referer;
    slot.Settings = Settings;
    slot.OnHeaders = OnHeaders;
    slot.OnFinished = OnFetchEnded;
    Queue.Delete(taken);
    if (IsStopping) {
        slot.SlotState = Idle;
        return;
    }
    Log("starting download for " + address);
    slot.Fetch();
}

bool THttpDwnld::HasWorkForNextStep() const {
    bool freeSlot = false;
    for (std::size_t i = 0; i < SlotList.size(); ++i) {
        const TSlotState state = SlotList[i]->SlotState;
        if (state == Finished || state == Received || state == Failed) {
            return true;
        }
        freeSlot = freeSlot || (state == Idle &&
                                i < static_cast<std::size_t>(std::max(ConcurrentDownloads, 0)));
    }
    return freeSlot && (Queue.Count() > 0 || !Overflow.Empty());
}

bool THttpDwnld::UpdateStats() {
    TCrawlStats now;
    bool busy = false;
    for (const auto& slot : SlotList) {
        now.Downloading += slot->SlotState == Running ? 1 : 0;
        now.ToAnalyze += slot->SlotState == Received ? 1 : 0;
        busy = busy || slot->SlotState > Idle;
    }
    now.InQueue = QueueCount();
    now.Done = DoneCount;
    now.Retries = RetriedCount;
    now.Errors = ErrorCount;
    const bool changed = !(now == Reported);
    if (changed && OnStats) {
        OnStats(now);
        Reported = now;
    }
    if (now.InQueue > 0 || now.Downloading > 0 || changed || busy) {
        IdleCountdown = 10;
        return true;
    }
    if (IdleCountdown == 0) {
        return false;
    }
    --IdleCountdown;
    return true;
}
