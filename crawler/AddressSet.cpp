/*
 * Keeps a hash set of byte strings without one allocation per entry. Insert and Contains hash the
 * text, and Find walks the power-of-two table by linear probing, comparing stored text only when
 * the slot's tag bits match. Store appends each new text, prefixed by its 32-bit length, to the
 * last arena chunk and returns its packed position. Grow doubles the table and re-places every
 * slot by rehashing the stored text, because a slot keeps only part of the hash. Clear drops the
 * table and the arena together, since every slot points into the chunks.
 */
#include "crawler/AddressSet.h"

#include <cstring>
#include <functional>

namespace {

// A position is chunk << ChunkBits | offset; a text longer than a chunk gets a chunk of its own
// at offset 0.
constexpr unsigned ChunkBits = 20;
// Chunks are 1 MiB, so a 20-bit offset addresses any byte of an ordinary chunk.
constexpr std::size_t ChunkSize = std::size_t{1} << ChunkBits;
// Positions take the low 44 bits of a slot: 20 bits of offset and up to 24 bits of chunk index.
// The remaining top 20 bits hold the tag.
constexpr unsigned PositionBits = 44;
constexpr std::uint64_t PositionMask = (std::uint64_t{1} << PositionBits) - 1;
// The table size stays a power of two (1024, then each doubling), so `& mask` is the same as
// taking the hash modulo the size.
constexpr std::size_t FirstTableSize = 1024;
constexpr std::size_t LengthBytes = sizeof(std::uint32_t);

std::uint64_t HashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// The hash bits kept in a slot beside the position: the top ones, while the low ones pick the slot.
std::uint64_t TagOf(std::uint64_t hash) {
    return hash >> PositionBits;
}

}  // namespace

TAddressSet::TAddressSet() = default;
TAddressSet::~TAddressSet() = default;

std::string_view TAddressSet::TextAt(std::uint64_t position) const {
    // The length is copied with memcpy because a text's start has no alignment guarantee inside a
    // chunk.
    const char* const start = Chunks[position >> ChunkBits].get() + (position & (ChunkSize - 1));
    std::uint32_t length = 0;
    std::memcpy(&length, start, LengthBytes);
    return {start + LengthBytes, length};
}

std::uint64_t TAddressSet::Store(std::string_view text) {
    const std::size_t need = LengthBytes + text.size();
    // A new chunk opens when the text does not fit in the remaining space. An oversized text gets
    // a chunk of exactly its own size, so the "never spans two chunks" rule still holds.
    if (Chunks.empty() || ChunkUsed + need > ChunkSize) {
        Chunks.push_back(
            std::make_unique_for_overwrite<char[]>(need > ChunkSize ? need : ChunkSize));
        ChunkUsed = 0;
    }
    // Example: the third chunk (index 2) with 100 bytes used gives position 2 << 20 | 100 =
    // 2097252.
    const std::uint64_t position = (std::uint64_t{Chunks.size() - 1} << ChunkBits) | ChunkUsed;
    char* const start = Chunks.back().get() + ChunkUsed;
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(start, &length, LengthBytes);
    std::memcpy(start + LengthBytes, text.data(), text.size());
    // A text of a chunk of its own fills it.
    ChunkUsed = need > ChunkSize ? ChunkSize : ChunkUsed + need;
    return position;
}

std::size_t TAddressSet::Find(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = Table.size() - 1;
    const std::uint64_t tag = TagOf(hash);
    // The probe always ends at a match or an empty slot, because Insert keeps the table at most
    // half full. On an empty table the mask would wrap, so callers must not call Find then.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = Table[i];
        if (slot == 0 ||
            ((slot >> PositionBits) == tag && TextAt((slot & PositionMask) - 1) == text)) {
            return i;
        }
    }
}

bool TAddressSet::Contains(std::string_view text) const {
    // With no entries the table may still be empty, and Find must not run on a table of size zero.
    if (Entries == 0) {
        return false;
    }
    return Table[Find(text, HashOf(text))] != 0;
}

bool TAddressSet::Insert(std::string_view text) {
    // The growth happens before the duplicate check. Example: with 1024 slots and 512 entries,
    // (512 + 1) * 2 = 1026 > 1024, so the table grows to 2048 even when text is already present.
    if (Table.empty() || (Entries + 1) * 2 > Table.size()) {
        Grow();
    }
    const std::uint64_t hash = HashOf(text);
    std::uint64_t& slot = Table[Find(text, hash)];
    if (slot != 0) {
        return false;
    }
    slot = (TagOf(hash) << PositionBits) | (Store(text) + 1);
    ++Entries;
    return true;
}

void TAddressSet::Grow() {
    // After the swap, Table is the new table filled with zeros and `old` holds the previous slots.
    // Slot values are moved unchanged, since arena positions do not move.
    std::vector<std::uint64_t> old(Table.empty() ? FirstTableSize : Table.size() * 2, 0);
    old.swap(Table);
    const std::size_t mask = Table.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) {
            continue;
        }
        // Only the tag part of the hash is kept, so the full hash is recomputed from the stored
        // text. No text comparison is needed, because the entries are already distinct.
        std::size_t i = HashOf(TextAt((slot & PositionMask) - 1)) & mask;
        while (Table[i] != 0) {
            i = (i + 1) & mask;
        }
        Table[i] = slot;
    }
}

void TAddressSet::Clear() {
    // Swapping with empty vectors releases their capacity, which clear() would keep.
    std::vector<std::uint64_t>().swap(Table);
    std::vector<std::unique_ptr<char[]>>().swap(Chunks);
    ChunkUsed = 0;
    Entries = 0;
}
