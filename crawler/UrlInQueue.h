#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

// The record attached to one queued address.
struct TUrlObject {
    int Attempts = 0;     // attempts already made (0 when first queued)
    int Depth = 1;        // the start address has 1; a link on a page of depth d has d + 1
    std::string Referer;  // the page on which the address was found
    // A retried address waits in the queue until then; the epoch (the default) never waits.
    std::chrono::steady_clock::time_point NotBefore{};
};

// The download queue: addresses waiting for download, oldest first (index 0), each with its
// record. Not sorted and not deduplicated. Main thread only.
class TUrlInQueue {
  public:
    // Appends an entry at the end.
    void Add(const std::string& address, const TUrlObject& record);
    std::size_t Count() const { return Entries.size(); }
    // Entry i; i must be below Count().
    const std::string& Address(std::size_t i) const { return Entries[i].Address; }
    const TUrlObject& Record(std::size_t i) const { return Entries[i].Record; }
    // Removes entry i; i must be below Count().
    void Delete(std::size_t i);
    // Moves entry i out into address and record and removes it; i must be below Count().
    void Take(std::size_t i, std::string& address, TUrlObject& record);
    void Clear() { Entries.clear(); }

  private:
    struct TEntry {
        std::string Address;
        TUrlObject Record;
    };
    std::deque<TEntry> Entries;
};
