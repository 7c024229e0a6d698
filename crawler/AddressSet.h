#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// A set of texts shorter than 4 GiB (the addresses a crawl has taken), compared byte for byte,
// built for a million entries: each text is stored once in a chunked character arena, and the table
// is an open addressing array of one 64-bit word per slot (a part of the text's hash beside its
// arena position), kept at most half full. A look-up reads one table slot per probe and compares
// the stored text only when the hash parts agree, so the common cases (an address seen before, a
// new one) cost about two cache misses; no allocation per entry. Main thread only.
class TAddressSet {
  public:
    TAddressSet();
    ~TAddressSet();
    TAddressSet(const TAddressSet&) = delete;
    TAddressSet& operator=(const TAddressSet&) = delete;

    // Adds text; true when it was not in the set yet.
    bool Insert(std::string_view text);
    bool Contains(std::string_view text) const;
    std::size_t Count() const { return Entries; }
    // Removes every entry and releases the memory.
    void Clear();

  private:
    // Slot of text's hash: the slot holding it, or the empty slot where it belongs.
    std::size_t Find(std::string_view text, std::uint64_t hash) const;
    std::string_view TextAt(std::uint64_t position) const;
    std::uint64_t Store(std::string_view text);
    void Grow();

    std::vector<std::uint64_t> Table;  // 0: empty; else tag << PositionBits | (position + 1)
    std::size_t Entries = 0;
    // Texts, each preceded by its length (4 bytes); a text never spans two chunks.
    std::vector<std::unique_ptr<char[]>> Chunks;
    std::size_t ChunkUsed = 0;  // bytes used in the last chunk
};
