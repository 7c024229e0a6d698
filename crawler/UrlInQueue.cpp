#include "crawler/UrlInQueue.h"

#include <iterator>

void TUrlInQueue::Add(const std::string& address, const TUrlObject& record) {
    Entries.push_back({address, record});
}

void TUrlInQueue::Delete(std::size_t i) {
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
}
