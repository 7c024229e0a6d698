#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The crawl engine's ordered string set. Order: bytes compared one by one as unsigned values,
// with ASCII 'a'..'z' folded to capitals first (no other byte is folded); a prefix sorts before
// the longer string. Each entry carries an object slot (a pointer-sized value, 0 when empty).
// Indices are 0-based; FindOrInsert keeps the entries in order, Sort restores the order of a list
// filled any other way. Stays fast for millions of entries (insertion is not a shift of the whole
// list).
class TQuickSortStringList {
  public:
    using TObject = std::intptr_t;

    TQuickSortStringList();
    ~TQuickSortStringList();
    TQuickSortStringList(const TQuickSortStringList&) = delete;
    TQuickSortStringList& operator=(const TQuickSortStringList&) = delete;

    // -1, 0 or +1 by the list order above.
    static int Compare(std::string_view a, std::string_view b);

    // Sorted descending instead of ascending (searching and sorting). Initially false.
    bool Descending = false;
    // Sort first removes every empty entry. Initially true.
    bool DeleteEmptyOnSort = true;

    // Binary search for key. Returns true when an entry equal to key in list order exists, with
    // foundIndex its index (insertIndex -1). Otherwise foundIndex is -1 and insertIndex the index
    // at which key keeps the order; with insert true, key is inserted there (empty object slot).
    bool FindOrInsert(std::string_view key, int& foundIndex, int& insertIndex, bool insert);
    // Removes empty entries when DeleteEmptyOnSort is set, then sorts; objects move with their
    // strings.
    void Sort();

    int Count() const;
    // Pre-allocation only; the list grows past it.
    void SetCapacity(int capacity);
    const std::string& Get(int index) const;
    void Put(int index, std::string_view value);
    TObject GetObject(int index) const;
    void PutObject(int index, TObject object);
    // Inserts at index (0..Count()) without regard to order.
    void Insert(int index, std::string_view value, TObject object = 0);
    // Appends without regard to order.
    void Add(std::string_view value, TObject object = 0);
    void Delete(int index);
    void Clear();
    // Replaces the content by the lines of text (CR LF or LF ended); an empty text empties it.
    void SetTextStr(std::string_view text);

  private:
    struct TImpl;
    TImpl* Impl;
};
