/*
 * Keeps queued addresses with their records in insertion order; Take moves entry i out and then
 * erases it, shifting later indices down by one.
 */
#include "crawler/UrlInQueue.h"

#include <iterator>
#include <utility>

void TUrlInQueue::Add(const std::string& address, const TUrlObject& record) {
    Entries.push_back({address, record});
}

void TUrlInQueue::Take(std::size_t i, std::string& address, TUrlObject& record) {
    TEntry& entry = Entries[i];
    address = std::move(entry.Address);
    record = std::move(entry.Record);
    Delete(i);
}

void TUrlInQueue::Delete(std::size_t i) {
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
}
