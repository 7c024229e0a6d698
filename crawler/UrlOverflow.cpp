#include "crawler/UrlOverflow.h"

namespace {

// Below this the arena is never compacted: moving a few bytes often costs more than it saves.
constexpr std::size_t CompactionFloor = 64 * 1024;

}  // namespace

std::string_view TUrlOverflow::Text(std::uint64_t position, std::size_t length) const {
    return std::string_view(Arena).substr(static_cast<std::size_t>(position - ArenaStart), length);
}

std::uint64_t TUrlOverflow::Store(std::string_view text) {
    const std::uint64_t position = ArenaStart + Arena.size();
    Arena.append(text);
    return position;
}

void TUrlOverflow::Add(std::string_view address, const TUrlObject& record) {
    // The last referer may already have been dropped when every entry of its run was taken.
    const bool reuse = LastRefererLength != std::string_view::npos && LastReferer >= ArenaStart &&
                       Text(LastReferer, LastRefererLength) == record.Referer;
    if (!reuse) {
        LastReferer = Store(record.Referer);
        LastRefererLength = record.Referer.size();
    }
    const std::uint64_t position = Store(address);
    Entries.push_back(TEntry{position, LastReferer, static_cast<std::uint32_t>(address.size()),
                             static_cast<std::uint32_t>(LastRefererLength), record.Depth,
                             record.Attempts});
}

void TUrlOverflow::TakeOldest(std::string& address, TUrlObject& record) {
    const TEntry& entry = Entries.front();
    address.assign(Text(entry.Address, entry.AddressLength));
    record.Referer.assign(Text(entry.Referer, entry.RefererLength));
    record.Depth = entry.Depth;
    record.Attempts = entry.Attempts;
    Entries.pop_front();
    DropTaken();
}

void TUrlOverflow::Clear() {
    Entries.clear();
    Arena.clear();
    Arena.shrink_to_fit();
    ArenaStart = 0;
    LastRefererLength = std::string_view::npos;
}

void TUrlOverflow::DropTaken() {
    if (Entries.empty()) {
        ArenaStart += Arena.size();
        Arena.clear();
        return;
    }
    // Texts are stored in entry order and a referer just before the first entry of its run, so
    // nothing before the oldest entry's referer is used any more.
    const auto taken = static_cast<std::size_t>(Entries.front().Referer - ArenaStart);
    if (taken >= CompactionFloor && taken * 2 >= Arena.size()) {
        Arena.erase(0, taken);
        ArenaStart += taken;
    }
}
