#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "crawler/UrlInQueue.h"

// Addresses waiting behind a full download queue, oldest first, in a compact form: the texts sit
// in one character arena, a referer is stored once for a run of consecutive entries that share it
// (the links of one page), and an entry is a few numbers (32 bytes). The arena drops the texts of
// taken entries as it goes, so memory follows the entries still waiting. Main thread only.
class TUrlOverflow {
  public:
    // Appends an entry at the end.
    void Add(std::string_view address, const TUrlObject& record);
    bool Empty() const { return Entries.empty(); }
    std::size_t Count() const { return Entries.size(); }
    // Removes the oldest entry and returns it in address and record. Must not be Empty().
    void TakeOldest(std::string& address, TUrlObject& record);
    // Removes every entry and releases the arena.
    void Clear();
    // Bytes the arena holds now: the texts still needed (waiting entries, their referers and the
    // taken part of the oldest run) and at most as many already dropped, or under 64 KiB of them.
    std::size_t ArenaBytes() const { return Arena.size(); }

  private:
    struct TEntry {
        std::uint64_t Address;  // arena position of the address (counted since the last Clear)
        std::uint64_t Referer;  // arena position of the referer, stored just before a run
        std::uint32_t AddressLength;
        std::uint32_t RefererLength;
        std::int32_t Depth;
        std::int32_t Attempts;
    };

    std::string_view Text(std::uint64_t position, std::size_t length) const;
    // Stores text at the arena's end; returns its position.
    std::uint64_t Store(std::string_view text);
    // Drops the arena's bytes before the oldest entry's referer once they are the larger part.
    void DropTaken();

    std::deque<TEntry> Entries;
    std::string Arena;  // bytes from position ArenaStart on
    std::uint64_t ArenaStart = 0;
    // The referer the last Add stored or reused; LastRefererLength is npos when there is none.
    std::uint64_t LastReferer = 0;
    std::size_t LastRefererLength = std::string_view::npos;
};
