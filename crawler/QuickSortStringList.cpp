#include "crawler/QuickSortStringList.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "crawler/AsciiCase.h"

// Storage: the entries in list order, cut into blocks of at most MaxBlock entries (a block that
// grows past it is split in two halves). A Fenwick tree over the block sizes turns a list index
// into (block, offset) in O(log blocks), so an insertion or deletion shifts one block only and
// updates log(blocks) counters. A block never stays empty. FindOrInsert probes exactly the indices
// that the list's binary search probes on a flat list, so its results are the flat list's
// ones in every case (duplicates, or a list not in order); Sort flattens the list, runs the
// list's quicksort on the array and cuts it into blocks again.

namespace {

using TObject = TQuickSortStringList::TObject;

constexpr int MaxBlock = 512;
// Blocks built in one go (Sort, SetTextStr) are filled to half, leaving room for insertions.
constexpr int FillBlock = MaxBlock / 2;
// Two neighbouring blocks whose sizes add up to this or less are merged after a deletion.
constexpr int MergeBlock = MaxBlock / 4;

struct TEntry {
    std::string Str;
    TObject Obj = 0;
};

using TBlock = std::vector<TEntry>;

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        table[c] = static_cast<unsigned char>(AsciiUpper(static_cast<char>(c)));
    }
    return table;
}

constexpr std::array<unsigned char, 256> Fold = MakeFoldTable();

// The list order, descending when desc: -1, 0 or +1 for entry against key.
int CompareOrder(std::string_view entry, std::string_view key, bool desc) {
    int c = TQuickSortStringList::Compare(entry, key);
    return desc ? -c : c;
}

// The quicksort over a[L..R], steps as written (the hole moves between i and j).
// The two sub-ranges are disjoint, so sorting the smaller one by recursion and the larger one by
// the loop gives the same result as "L..j-1, then j+1..R" with a stack depth of log2(n).
void QuickSort(TEntry* a, int L, int R, bool desc) {
    while (L < R) {
        const int M = L + (R - L) / 2;
        TEntry pivot = std::move(a[M]);
        if (M != L) {
            a[M] = std::move(a[L]);
        }
        int i = R;
        int j = L;
        do {
            if (!desc) {
                while (j < i && TQuickSortStringList::Compare(a[i].Str, pivot.Str) >= 0) {
                    --i;
                }
            } else {
                while (j < i && TQuickSortStringList::Compare(a[i].Str, pivot.Str) < 0) {
                    --i;
                }
            }
            if (j < i) {
                a[j] = std::move(a[i]);
                if (!desc) {
                    while (j < i && TQuickSortStringList::Compare(a[j].Str, pivot.Str) < 0) {
                        ++j;
                    }
                } else {
                    while (j < i && TQuickSortStringList::Compare(a[j].Str, pivot.Str) >= 0) {
                        ++j;
                    }
                }
                if (j < i) {
                    a[i] = std::move(a[j]);
                }
            }
        } while (j < i);
        a[j] = std::move(pivot);
        if (j - L < R - j) {
            QuickSort(a, L, j - 1, desc);
            L = j + 1;
        } else {
            QuickSort(a, j + 1, R, desc);
            R = j - 1;
        }
    }
}

}  // namespace

struct TQuickSortStringList::TImpl {
    std::vector<TBlock> Blocks;
    // Fenwick tree over the block sizes, 1-based: Tree[k] sums the sizes of blocks
    // (k - lowbit(k)) .. k-1. Tree.size() == Blocks.size() + 1.
    std::vector<int> Tree{0};
    // The largest power of two not above Blocks.size() (0 when there is no block).
    int TopStep = 0;
    int Total = 0;

    void Rebuild() {
        const int n = static_cast<int>(Blocks.size());
        Tree.assign(static_cast<std::size_t>(n) + 1, 0);
        for (int k = 1; k <= n; ++k) {
            Tree[k] += static_cast<int>(Blocks[k - 1].size());
            const int parent = k + (k & -k);
            if (parent <= n) {
                Tree[parent] += Tree[k];
            }
        }
        TopStep = 0;
        if (n > 0) {
            TopStep = 1;
            while (TopStep * 2 <= n) {
                TopStep *= 2;
            }
        }
    }

    void AddToBlock(int block, int delta) {
        const int n = static_cast<int>(Blocks.size());
        for (int k = block + 1; k <= n; k += k & -k) {
            Tree[k] += delta;
        }
    }

    // The block holding index (0 <= index < Total) and the index's offset in it.
    std::pair<int, int> Locate(int index) const {
        const int n = static_cast<int>(Blocks.size());
        int pos = 0;
        int rest = index;
        for (int step = TopStep; step > 0; step >>= 1) {
            const int next = pos + step;
            if (next <= n && Tree[next] <= rest) {
                pos = next;
                rest -= Tree[next];
            }
        }
        return {pos, rest};
    }

    TEntry& At(int index) {
        auto [block, offset] = Locate(index);
        return Blocks[block][offset];
    }

    const TEntry& At(int index) const {
        auto [block, offset] = Locate(index);
        return Blocks[block][offset];
    }

    void InsertInBlock(int block, int offset, TEntry&& entry) {
        TBlock& b = Blocks[block];
        b.insert(b.begin() + offset, std::move(entry));
        ++Total;
        if (static_cast<int>(b.size()) > MaxBlock) {
            TBlock upper;
            upper.reserve(MaxBlock + 1);
            const auto half = b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2);
            upper.assign(std::make_move_iterator(half), std::make_move_iterator(b.end()));
            b.erase(half, b.end());
            Blocks.insert(Blocks.begin() + block + 1, std::move(upper));
            Rebuild();
        } else {
            AddToBlock(block, 1);
        }
    }

    // index in 0..Total.
    void InsertAt(int index, TEntry&& entry) {
        if (Blocks.empty()) {
            Blocks.emplace_back();
            Rebuild();
        }
        if (index == Total) {
            const int last = static_cast<int>(Blocks.size()) - 1;
            InsertInBlock(last, static_cast<int>(Blocks[last].size()), std::move(entry));
        } else {
            auto [block, offset] = Locate(index);
            InsertInBlock(block, offset, std::move(entry));
        }
    }

    // index in 0..Total-1.
    void EraseAt(int index) {
        auto [block, offset] = Locate(index);
        TBlock& b = Blocks[block];
        b.erase(b.begin() + offset);
        --Total;
        const auto size = [this](int k) { return static_cast<int>(Blocks[k].size()); };
        const int last = static_cast<int>(Blocks.size()) - 1;
        if (b.empty()) {
            Blocks.erase(Blocks.begin() + block);
            Rebuild();
        } else if (block < last && size(block) + size(block + 1) <= MergeBlock) {
            MergeWithNext(block);
        } else if (block > 0 && size(block - 1) + size(block) <= MergeBlock) {
            MergeWithNext(block - 1);
        } else {
            AddToBlock(block, -1);
        }
    }

    void MergeWithNext(int block) {
        TBlock& next = Blocks[block + 1];
        Blocks[block].insert(Blocks[block].end(), std::make_move_iterator(next.begin()),
                             std::make_move_iterator(next.end()));
        Blocks.erase(Blocks.begin() + block + 1);
        Rebuild();
    }

    std::vector<TEntry> Flatten() {
        std::vector<TEntry> all;
        all.reserve(static_cast<std::size_t>(Total));
        for (TBlock& b : Blocks) {
            std::move(b.begin(), b.end(), std::back_inserter(all));
        }
        return all;
    }

    void Assign(std::vector<TEntry>&& all) {
        Blocks.clear();
        Blocks.reserve(all.size() / FillBlock + 1);
        for (std::size_t start = 0; start < all.size(); start += FillBlock) {
            const std::size_t end = std::min(all.size(), start + FillBlock);
            TBlock& b = Blocks.emplace_back();
            b.reserve(end - start);
            std::move(all.begin() + static_cast<std::ptrdiff_t>(start),
                      all.begin() + static_cast<std::ptrdiff_t>(end), std::back_inserter(b));
        }
        Total = static_cast<int>(all.size());
        Rebuild();
    }

    void CheckIndex(int index, int limit) const {
        if (index < 0 || index >= limit) {
            std::string message = "TQuickSortStringList: list index out of bounds (";
            message += std::to_string(index);
            message += ')';
            throw std::out_of_range(message);
        }
    }
};

TQuickSortStringList::TQuickSortStringList() : Impl(new TImpl) {}

TQuickSortStringList::~TQuickSortStringList() {
    delete Impl;
}

int TQuickSortStringList::Compare(std::string_view a, std::string_view b) {
    const auto* p = reinterpret_cast<const unsigned char*>(a.data());
    const auto* q = reinterpret_cast<const unsigned char*>(b.data());
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    // Byte-identical stretches are equal after folding too: skip them eight bytes at a time.
    while (i + 8 <= n && std::memcmp(p + i, q + i, 8) == 0) {
        i += 8;
    }
    for (; i < n; ++i) {
        if (p[i] != q[i]) {
            const unsigned char x = Fold[p[i]];
            const unsigned char y = Fold[q[i]];
            if (x != y) {
                return x < y ? -1 : 1;
            }
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool TQuickSortStringList::FindOrInsert(std::string_view key, int& foundIndex, int& insertIndex,
                                        bool insert) {
    foundIndex = -1;
    insertIndex = -1;
    TImpl& d = *Impl;
    if (d.Total == 0) {
        insertIndex = 0;
        if (insert) {
            d.InsertAt(0, TEntry{std::string(key), 0});
        }
        return false;
    }
    // The binary search over 0 .. Count-1, probe for probe (the recursion written as
    // a loop). A probe outside the block of the previous one locates its block through the tree;
    // once the range lies inside one block, every probe is a plain array access.
    int lo = 0;
    int hi = d.Total - 1;
    int block = -1;
    int blockStart = 0;
    int blockEnd = 0;  // one past the block's last index
    const TEntry* data = nullptr;
    for (;;) {
        const int mid = static_cast<int>((static_cast<long long>(lo) + hi) / 2);
        if (mid < blockStart || mid >= blockEnd) {
            auto [b, offset] = d.Locate(mid);
            block = b;
            blockStart = mid - offset;
            blockEnd = blockStart + static_cast<int>(d.Blocks[b].size());
            data = d.Blocks[b].data();
        }
        const int c = CompareOrder(data[mid - blockStart].Str, key, Descending);
        if (c < 0) {
            if (mid < hi) {
                lo = mid + 1;
            } else {
                insertIndex = mid + 1;
                break;
            }
        } else if (c == 0) {
            foundIndex = mid;
            break;
        } else {
            if (lo < mid) {
                hi = mid - 1;
            } else {
                insertIndex = mid;
                break;
            }
        }
    }
    if (foundIndex != -1) {
        return true;
    }
    if (insert) {
        // insertIndex is mid or mid + 1 of the last probe: inside the probed block or just past
        // its end, so the block is known.
        d.InsertInBlock(block, insertIndex - blockStart, TEntry{std::string(key), 0});
    }
    return false;
}

void TQuickSortStringList::Sort() {
    TImpl& d = *Impl;
    std::vector<TEntry> all = d.Flatten();
    if (DeleteEmptyOnSort) {
        // The same as deleting each empty entry from index 0 on: the others keep their order.
        std::erase_if(all, [](const TEntry& e) { return e.Str.empty(); });
    }
    if (all.size() > 1) {
        QuickSort(all.data(), 0, static_cast<int>(all.size()) - 1, Descending);
    }
    d.Assign(std::move(all));
}

int TQuickSortStringList::Count() const {
    return Impl->Total;
}

void TQuickSortStringList::SetCapacity(int capacity) {
    if (capacity <= 0) {
        return;
    }
    // Room for the block table; the blocks themselves grow as entries arrive.
    const std::size_t blocks = static_cast<std::size_t>(capacity) / FillBlock + 1;
    Impl->Blocks.reserve(blocks);
    Impl->Tree.reserve(blocks + 1);
}

const std::string& TQuickSortStringList::Get(int index) const {
    Impl->CheckIndex(index, Impl->Total);
    return Impl->At(index).Str;
}

void TQuickSortStringList::Put(int index, std::string_view value) {
    Impl->CheckIndex(index, Impl->Total);
    Impl->At(index).Str.assign(value);
}

TQuickSortStringList::TObject TQuickSortStringList::GetObject(int index) const {
    Impl->CheckIndex(index, Impl->Total);
    return Impl->At(index).Obj;
}

void TQuickSortStringList::PutObject(int index, TObject object) {
    Impl->CheckIndex(index, Impl->Total);
    Impl->At(index).Obj = object;
}

void TQuickSortStringList::Insert(int index, std::string_view value, TObject object) {
    Impl->CheckIndex(index, Impl->Total + 1);
    Impl->InsertAt(index, TEntry{std::string(value), object});
}

void TQuickSortStringList::Add(std::string_view value, TObject object) {
    Impl->InsertAt(Impl->Total, TEntry{std::string(value), object});
}

void TQuickSortStringList::Delete(int index) {
    Impl->CheckIndex(index, Impl->Total);
    Impl->EraseAt(index);
}

void TQuickSortStringList::Clear() {
    Impl->Blocks.clear();
    Impl->Total = 0;
    Impl->Rebuild();
}

void TQuickSortStringList::SetTextStr(std::string_view text) {
    // As the platform's string list: a line ends at CR LF, LF or a lone CR; a line ending at the
    // very end of the text adds no empty line after it.
    std::vector<TEntry> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') {
            ++end;
        }
        lines.push_back(TEntry{std::string(text.substr(pos, end - pos)), 0});
        pos = end;
        if (pos < text.size() && text[pos] == '\r') {
            ++pos;
        }
        if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
    Impl->Assign(std::move(lines));
}
