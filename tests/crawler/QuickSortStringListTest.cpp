/*
 * Tests TQuickSortStringList, a list of strings each paired with an object, ordered by a byte
 * comparison that folds only ASCII small letters to capitals. Its binary-search FindOrInsert and
 * its in-place quicksort are checked against TRefList, a plain vector doing the same search and
 * the same hole-moving sort step by step, so results must match not only in order but in which of
 * several equal entries ends where and which index a probe reports. Other tests cover line
 * splitting, indexed access, bounds errors, capacity, clearing, and long random runs that grow and
 * shrink the list.
 */
#include "crawler/QuickSortStringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using TObject = TQuickSortStringList::TObject;

// Joins the parts by appending (GCC 12 at -O3 warns falsely about "literal" + std::string).
template <typename... TParts>
std::string Cat(const TParts&... parts) {
    // Appends each part in turn with a left fold over +=, starting from an empty string.
    std::string result;
    (result += ... += parts);
    return result;
}

// ---- A reference model: a plain vector, the search and the sort written step by step ----

int RefCompare(std::string_view a, std::string_view b) {
    // Walks the common length byte by byte as unsigned values, moving only 'a' to 'z' down by 0x20
    // onto the capitals; the first differing byte decides, and when one string is a prefix of the
    // other the shorter comes first. For example "_" against "a" compares 0x5F with 0x41 after
    // folding, so the result is 1.
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int x = static_cast<unsigned char>(a[i]);
        int y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') {
            x -= 0x20;
        }
        if (y >= 'a' && y <= 'z') {
            y -= 0x20;
        }
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() < b.size()) {
        return -1;
    }
    return a.size() > b.size() ? 1 : 0;
}

// One entry of the model; equality covers both string and object, so a test catches an object left
// behind by a sort or an insert.
struct TRefEntry {
    std::string Str;
    TObject Obj = 0;
    bool operator==(const TRefEntry&) const = default;
};

// The reference model: the two public flags start at the real list's defaults, and Items may be
// filled directly to build unsorted or duplicate-laden content.
class TRefList {
  public:
    bool Descending = false;
    bool DeleteEmptyOnSort = true;
    std::vector<TRefEntry> Items;

    // Sets exactly one of the two indices and leaves the other at -1: an empty list gives
    // insertion index 0 without probing, otherwise Search decides. A miss with insert set places
    // the key with object 0 at the insertion index, which thus becomes the new entry's index; the
    // return value tells whether the key was found.
    bool FindOrInsert(const std::string& key, int& foundIndex, int& insertIndex, bool insert) {
        foundIndex = -1;
        insertIndex = -1;
        if (Items.empty()) {
            insertIndex = 0;
        } else {
            Search(key, 0, static_cast<int>(Items.size()) - 1, foundIndex, insertIndex);
        }
        if (foundIndex == -1 && insert) {
            Items.insert(Items.begin() + insertIndex, TRefEntry{key, 0});
        }
        return foundIndex != -1;
    }

    // Empty strings are erased before sorting when DeleteEmptyOnSort is set; otherwise they stay
    // and, being below every other string, sort first ascending and last descending.
    void Sort() {
        if (DeleteEmptyOnSort) {
            std::size_t i = 0;
            while (i < Items.size()) {
                if (Items[i].Str.empty()) {
                    Items.erase(Items.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
        // An empty list gives QuickSort(0, -1), which returns at once.
        QuickSort(0, static_cast<int>(Items.size()) - 1);
    }

  private:
    // Recursive binary search on lo..hi probing at (lo + hi) / 2; it stops at the first probe that
    // compares equal, so among duplicates the reported one depends on the probe path. On a miss
    // the insertion index is just right of the last probe when the key goes after it, or the probe
    // itself when it goes before. Example on a, c for "b": probe 0 ('a' before "b") moves to 1..1,
    // probe 1 ('c' after "b") has lo equal to mid, so the insertion index is 1.
    void Search(const std::string& key, int lo, int hi, int& foundIndex, int& insertIndex) const {
        const int mid = (lo + hi) / 2;
        const int c = RefCompare(Items[mid].Str, key);
        // Descending swaps the two directions, mirroring the search.
        const bool goRight = Descending ? c > 0 : c < 0;
        const bool goLeft = Descending ? c < 0 : c > 0;
        if (goRight) {
            if (mid < hi) {
                Search(key, mid + 1, hi, foundIndex, insertIndex);
            } else {
                insertIndex = mid + 1;
            }
        } else if (goLeft) {
            if (lo < mid) {
                Search(key, lo, mid - 1, foundIndex, insertIndex);
            } else {
                insertIndex = mid;
            }
        } else {
            foundIndex = mid;
        }
    }

    // Moves the step-3a scan: true while i may move left past the entry at i.
    bool KeepsRight(const std::string& s, const std::string& pivot) const {
        return Descending ? RefCompare(s, pivot) < 0 : RefCompare(s, pivot) >= 0;
    }
    // The step-3b scan: true while j may move right past the entry at j.
    bool KeepsLeft(const std::string& s, const std::string& pivot) const {
        return Descending ? RefCompare(s, pivot) >= 0 : RefCompare(s, pivot) < 0;
    }

    // Takes the middle entry as pivot and copies the entry at L over it, leaving a hole at L. i
    // scans left from R past entries that belong right of the pivot and moves the first other one
    // into the hole at j; j then scans right past entries that belong left and moves the first
    // other one into the hole at i. When j meets i the pivot fills the hole and both sides are
    // sorted recursively. Entries equal to the pivot stay right of it ascending and go left
    // descending, and duplicates move only as the holes move.
    void QuickSort(int L, int R) {
        if (L >= R) {
            return;
        }
        const int M = (L + R) / 2;
        const TRefEntry pivot = Items[M];
        Items[M] = Items[L];
        int i = R;
        int j = L;
        do {
            while (KeepsRight(Items[i].Str, pivot.Str) && j < i) {
                --i;
            }
            if (j < i) {
                Items[j] = Items[i];
                while (KeepsLeft(Items[j].Str, pivot.Str) && j < i) {
                    ++j;
                }
                if (j < i) {
                    Items[i] = Items[j];
                }
            }
        } while (j < i);
        Items[j] = pivot;
        QuickSort(L, j - 1);
        QuickSort(j + 1, R);
    }
};

// Copies the list's strings and objects by index, for comparison with TRefList::Items.
std::vector<TRefEntry> Contents(const TQuickSortStringList& list) {
    std::vector<TRefEntry> result;
    for (int i = 0; i < list.Count(); ++i) {
        result.push_back({list.Get(i), list.GetObject(i)});
    }
    return result;
}

std::vector<std::string> Strings(const TQuickSortStringList& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i) {
        result.push_back(list.Get(i));
    }
    return result;
}

// Starts at -2 so that an index the list never writes is told apart from the -1 it writes for the
// case that does not apply.
struct TFindResult {
    bool Found = false;
    int FoundIndex = -2;
    int InsertIndex = -2;
};

TFindResult Find(TQuickSortStringList& list, std::string_view key, bool insert) {
    TFindResult r;
    r.Found = list.FindOrInsert(key, r.FoundIndex, r.InsertIndex, insert);
    return r;
}

// URL-like keys; RandomCase flips the case of some letters (the same key in list order).
std::vector<std::string> MakeKeyPool(std::size_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> pool;
    pool.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        pool.push_back(Cat("http://www.site-", std::to_string(random() % 300), ".example/dir-",
                           std::to_string(random() % 7), "/page-", std::to_string(i), ".html"));
    }
    return pool;
}

// Three keys in four come back unchanged; otherwise each letter flips case with chance one in
// three via xor 0x20. Only ASCII letters are touched, so the result equals the input in list
// order.
std::string RandomCase(std::string key, std::mt19937& random) {
    if (random() % 4 != 0) {
        return key;
    }
    for (char& c : key) {
        if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random() % 3 == 0) {
            c = static_cast<char>(c ^ 0x20);
        }
    }
    return key;
}

// ---- Order ----

TEST(QuickSortStringListCompare, ResultsAreMinusOneZeroOrPlusOne) {
    // Compare gives exactly -1, 0 or 1, not just the sign of a difference.
    EXPECT_EQ(TQuickSortStringList::Compare("a", "b"), -1);
    EXPECT_EQ(TQuickSortStringList::Compare("b", "a"), 1);
    EXPECT_EQ(TQuickSortStringList::Compare("abc", "ABC"), 0);
    EXPECT_EQ(TQuickSortStringList::Compare("", ""), 0);
    EXPECT_EQ(TQuickSortStringList::Compare("", "a"), -1);
    // Bytes compare as unsigned, so 0xFF lies above 0x01.
    EXPECT_EQ(TQuickSortStringList::Compare("\x01", "\xFF"), -1);
}

TEST(QuickSortStringListCompare, FoldsOnlyAsciiSmallLetters) {
    EXPECT_EQ(TQuickSortStringList::Compare("Page.HTML", "page.html"), 0);
    // '[' (0x5B) is above 'Z' (0x5A), and so above 'z' folded to 'Z'.
    EXPECT_EQ(TQuickSortStringList::Compare("[", "Z"), 1);
    EXPECT_EQ(TQuickSortStringList::Compare("[", "z"), 1);
    // '_' (0x5F) is above 'a' folded to 'A' (0x41), though below 'a' (0x61) as a byte.
    EXPECT_EQ(TQuickSortStringList::Compare("_", "a"), 1);
    EXPECT_EQ(TQuickSortStringList::Compare("`", "A"), 1);  // 0x60 is not folded
    EXPECT_EQ(TQuickSortStringList::Compare("{", "Z"), 1);  // nor 0x7B
    // 0xC9 and 0xE9 are capital and small E acute in Windows-1252 (И and и in Windows-1251).
    EXPECT_EQ(TQuickSortStringList::Compare("\xC9", "\xE9"), -1);
    EXPECT_EQ(TQuickSortStringList::Compare("\xE9", "\xC9"), 1);
}

TEST(QuickSortStringListCompare, PrefixSortsFirst) {
    EXPECT_EQ(TQuickSortStringList::Compare("a", "ab"), -1);
    EXPECT_EQ(TQuickSortStringList::Compare("ab", "b"), -1);
    EXPECT_EQ(TQuickSortStringList::Compare("AB", "a"), 1);
    // The std::string literal keeps its embedded zero, making it two bytes long, so it sorts after
    // "a" rather than equal to it.
    EXPECT_EQ(TQuickSortStringList::Compare("a\0"s, "a"), 1);
}

TEST(QuickSortStringListCompare, MatchesTheReferenceOnRandomStrings) {
    // Long shared stretches and case differences at every position exercise the eight-byte skip.
    std::mt19937 random(5);
    const std::string alphabet = "aAbBzZ[_`{09\xC9\xE9\x80\xFF";
    for (int n = 0; n < 20000; ++n) {
        std::string a;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            a += alphabet[random() % alphabet.size()];
        }
        std::string b = a;
        // b is derived from a by one of four changes: one byte replaced, truncation, one byte
        // appended, or a case change.
        switch (random() % 4) {
            case 0:
                if (!b.empty()) {
                    b[random() % b.size()] = alphabet[random() % alphabet.size()];
                }
                break;
            case 1:
                b.resize(random() % (b.size() + 1));
                break;
            case 2:
                b += alphabet[random() % alphabet.size()];
                break;
            default:
                b = RandomCase(b, random);
        }
        ASSERT_EQ(TQuickSortStringList::Compare(a, b), RefCompare(a, b)) << a << " / " << b;
        // Both argument orders are checked against the reference.
        ASSERT_EQ(TQuickSortStringList::Compare(b, a), RefCompare(b, a)) << b << " / " << a;
    }
}

// ---- FindOrInsert ----

TEST(QuickSortStringList, StartsAscendingDeletingEmptyOnSort) {
    // Defaults: ascending, empty strings dropped on sort, no entries.
    TQuickSortStringList list;
    EXPECT_FALSE(list.Descending);
    EXPECT_TRUE(list.DeleteEmptyOnSort);
    EXPECT_EQ(list.Count(), 0);
}

TEST(QuickSortStringList, EmptyListGivesInsertIndexZero) {
    TQuickSortStringList list;
    TFindResult r = Find(list, "key", false);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.FoundIndex, -1);
    EXPECT_EQ(r.InsertIndex, 0);
    EXPECT_EQ(list.Count(), 0);

    r = Find(list, "key", true);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.FoundIndex, -1);
    EXPECT_EQ(r.InsertIndex, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "key");
    // The inserted entry's object starts at 0.
    EXPECT_EQ(list.GetObject(0), 0);
}

TEST(QuickSortStringList, KeysDifferingInAsciiCaseAreTheSameKey) {
    TQuickSortStringList list;
    Find(list, "page.html", true);
    // The second spelling is found at index 0 and not inserted; the list keeps the first spelling.
    const TFindResult r = Find(list, "Page.HTML", true);
    EXPECT_TRUE(r.Found);
    EXPECT_EQ(r.FoundIndex, 0);
    EXPECT_EQ(r.InsertIndex, -1);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"page.html"}));
}

TEST(QuickSortStringList, OrderDiffersFromALocaleCaseInsensitiveOrder) {
    TQuickSortStringList list;
    for (const char* key : {"_", "[", "z", "a", "Z"}) {
        Find(list, key, true);
    }
    // "Z" was found as "z"; "a" < "z" < "[" < "_" in list order.
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "z", "[", "_"}));
}

TEST(QuickSortStringList, HighBytesAreNotFolded) {
    TQuickSortStringList list;
    EXPECT_FALSE(Find(list, "\xE9", true).Found);
    const TFindResult r = Find(list, "\xC9", true);
    EXPECT_FALSE(r.Found);
    // 0xC9 is below 0xE9 and neither is folded, so the new key goes before the existing one.
    EXPECT_EQ(r.InsertIndex, 0);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"\xC9", "\xE9"}));
    EXPECT_TRUE(Find(list, "\xE9", false).Found);
}

TEST(QuickSortStringList, LongerKeyGoesBetweenItsPrefixAndTheNextLetter) {
    TQuickSortStringList list;
    Find(list, "b", true);
    Find(list, "a", true);
    // On a, b the probe at 0 ('a' before "ab") moves to 1..1, where 'b' is after "ab" and lo
    // equals mid, so "ab" goes to 1.
    const TFindResult r = Find(list, "ab", true);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.InsertIndex, 1);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "ab", "b"}));
}

TEST(QuickSortStringList, SearchWithoutInsertLeavesTheListUnchanged) {
    TQuickSortStringList list;
    // Two lines give a at 0 and c at 1; the trailing line break adds no empty entry.
    list.SetTextStr("a\r\nc\r\n");
    list.PutObject(1, 7);
    TFindResult r = Find(list, "b", false);
    EXPECT_FALSE(r.Found);
    EXPECT_EQ(r.FoundIndex, -1);
    EXPECT_EQ(r.InsertIndex, 1);
    r = Find(list, "d", false);
    EXPECT_EQ(r.InsertIndex, 2);
    // The empty key is below every non-empty string, so it would go first.
    r = Find(list, "", false);
    EXPECT_EQ(r.InsertIndex, 0);
    EXPECT_EQ(Contents(list), (std::vector<TRefEntry>{{"a", 0}, {"c", 7}}));
}

TEST(QuickSortStringList, InsertIndexIsTheNewEntrysIndex) {
    TQuickSortStringList list;
    const std::vector<std::string> keys = {"m", "c", "x", "a", "e", "z", "b", "y", "n", "d"};
    for (const std::string& key : keys) {
        const TFindResult r = Find(list, key, true);
        ASSERT_FALSE(r.Found);
        // With insertion, the returned InsertIndex points at the entry just added.
        EXPECT_EQ(list.Get(r.InsertIndex), key);
    }
    for (const std::string& key : keys) {
        const TFindResult r = Find(list, key, false);
        ASSERT_TRUE(r.Found);
        EXPECT_EQ(list.Get(r.FoundIndex), key);
    }
    std::vector<std::string> sorted = keys;
    // For single small letters, std::sort's byte order agrees with list order.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Strings(list), sorted);
}

TEST(QuickSortStringList, ReportsTheFirstEqualEntryAProbeMeets) {
    TQuickSortStringList list;
    // Indices 0..6; the first probe of 0..6 is 3, which is one of the equal entries 1..5.
    for (const char* s : {"a", "b", "B", "b", "B", "b", "c"}) {
        list.Add(s);
    }
    EXPECT_EQ(Find(list, "b", false).FoundIndex, 3);
    // 0..3 holding a a a b: the first probe, 1, is an 'a'.
    list.Clear();
    for (const char* s : {"a", "A", "a", "b"}) {
        list.Add(s);
    }
    EXPECT_EQ(Find(list, "a", false).FoundIndex, 1);
    // a b b: the first probe, 1, is a 'b'; for "c" the probes are 1 and 2, then the end.
    list.Clear();
    for (const char* s : {"a", "b", "b"}) {
        list.Add(s);
    }
    EXPECT_EQ(Find(list, "b", false).FoundIndex, 1);
    EXPECT_EQ(Find(list, "c", false).InsertIndex, 3);
}

TEST(QuickSortStringList, DescendingMirrorsTheSearch) {
    TQuickSortStringList list;
    list.Descending = true;
    for (const char* key : {"b", "d", "a", "c", "e", "ab"}) {
        EXPECT_FALSE(Find(list, key, true).Found);
    }
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"e", "d", "c", "b", "ab", "a"}));
    // "C" finds c at 2 through folding; "f" is above "e" so it would go first, and the empty key
    // last.
    EXPECT_EQ(Find(list, "C", false).FoundIndex, 2);
    EXPECT_EQ(Find(list, "f", false).InsertIndex, 0);
    EXPECT_EQ(Find(list, "", false).InsertIndex, 6);
    // For "bb" on e d c b ab a: the probe at 2 ('c', above "bb") goes right to 3..5, the probe at
    // 4 ("ab", below) goes left to 3..3, and the probe at 3 ('b', below) has lo equal to mid, so
    // the insertion index is 3.
    EXPECT_EQ(Find(list, "bb", false).InsertIndex, 3);
    EXPECT_EQ(Find(list, "aa", false).InsertIndex, 5);
}

// ---- Sort ----

TEST(QuickSortStringList, SortDeletesEmptyEntriesWhenAsked) {
    TQuickSortStringList list;
    // Line breaks after the last entry add no entry, so this gives b, "", a, "".
    list.SetTextStr("b\r\n\r\na\r\n\r\n");
    ASSERT_EQ(Strings(list), (std::vector<std::string>{"b", "", "a", ""}));
    list.Sort();
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b"}));
}

TEST(QuickSortStringList, SortKeepsEmptyEntriesFirstWhenNotAsked) {
    TQuickSortStringList list;
    list.DeleteEmptyOnSort = false;
    list.SetTextStr("b\r\n\r\na\r\n\r\n");
    list.Sort();
    // Kept empty strings sort first ascending and last descending, being below every other string.
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"", "", "a", "b"}));
    list.Descending = true;
    list.Sort();
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"b", "a", "", ""}));
}

TEST(QuickSortStringList, ObjectsFollowTheirStrings) {
    TQuickSortStringList list;
    const std::vector<std::string> words = {"track", "hitbox", "referer", "stat", "count",
                                            "",      "Zeta",   "alpha",   "[x]",  "_y"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        list.Add(words[i], static_cast<TObject>(100 + i));
    }
    list.Sort();
    // "Zeta" starts with 0x5A, above every other first letter folded to a capital, then '[' (0x5B)
    // and '_' (0x5F) follow; the empty entry was deleted, and each object stayed with its string.
    EXPECT_EQ(Contents(list), (std::vector<TRefEntry>{{"alpha", 107},
                                                      {"count", 104},
                                                      {"hitbox", 101},
                                                      {"referer", 102},
                                                      {"stat", 103},
                                                      {"track", 100},
                                                      {"Zeta", 106},
                                                      {"[x]", 108},
                                                      {"_y", 109}}));
}

TEST(QuickSortStringList, SortMovesEqualEntriesAsTheHoleMovingStepsDo) {
    // Traced by hand: ascending, x/1 x/2 x/3 ends as x/2 x/1 x/3.
    TQuickSortStringList list;
    list.Add("x", 1);
    list.Add("X", 2);
    list.Add("x", 3);
    list.Sort();
    EXPECT_EQ(Contents(list), (std::vector<TRefEntry>{{"X", 2}, {"x", 1}, {"x", 3}}));
    // Descending, the same input ends as x/1 x/3 x/2.
    list.Clear();
    list.Descending = true;
    list.Add("x", 1);
    list.Add("X", 2);
    list.Add("x", 3);
    list.Sort();
    EXPECT_EQ(Contents(list), (std::vector<TRefEntry>{{"x", 1}, {"x", 3}, {"X", 2}}));
}

TEST(QuickSortStringList, SortedListAcceptsFindOrInsert) {
    TQuickSortStringList list;
    list.SetTextStr("track\r\nhitbox\r\nreferer\r\nstat\r\ncount\r\n");
    list.Sort();
    EXPECT_EQ(Strings(list),
              (std::vector<std::string>{"count", "hitbox", "referer", "stat", "track"}));
    EXPECT_EQ(Find(list, "STAT", false).FoundIndex, 3);
    // "search" lies between "referer" and "stat", so it would go at 3.
    EXPECT_EQ(Find(list, "search", false).InsertIndex, 3);
}

TEST(QuickSortStringList, SortMatchesTheReferenceOnRandomContent) {
    std::mt19937 random(11);
    const std::vector<std::string> pool = MakeKeyPool(300, 3);
    for (int round = 0; round < 24; ++round) {
        TQuickSortStringList list;
        TRefList ref;
        // The rounds cycle through all four pairs of Descending and DeleteEmptyOnSort.
        list.Descending = ref.Descending = (round % 2) == 1;
        list.DeleteEmptyOnSort = ref.DeleteEmptyOnSort = (round % 4) < 2;
        const int n = static_cast<int>(random() % 2000);
        for (int i = 0; i < n; ++i) {
            // Many duplicates (pool of 300, case variants) and some empty strings.
            std::string s =
                random() % 20 == 0 ? "" : RandomCase(pool[random() % pool.size()], random);
            const TObject object = static_cast<TObject>(random());
            list.Add(s, object);
            ref.Items.push_back({s, object});
        }
        list.Sort();
        ref.Sort();
        // Comparing objects as well as strings checks where each of the equal entries lands, not
        // just the order of the strings.
        ASSERT_EQ(Contents(list), ref.Items) << "round " << round;
    }
}

TEST(QuickSortStringList, SortOfManyDistinctKeysThenSearch) {
    std::mt19937 random(12);
    std::vector<std::string> keys = MakeKeyPool(30000, 4);
    std::shuffle(keys.begin(), keys.end(), random);
    TQuickSortStringList list;
    TRefList ref;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        list.Add(keys[i], static_cast<TObject>(i));
        ref.Items.push_back({keys[i], static_cast<TObject>(i)});
    }
    list.Sort();
    ref.Sort();
    ASSERT_EQ(Contents(list), ref.Items);
    // Every seventh key is looked up; as keys are distinct, the entry found must carry the object
    // it was added with.
    for (std::size_t i = 0; i < keys.size(); i += 7) {
        const TFindResult r = Find(list, keys[i], false);
        ASSERT_TRUE(r.Found);
        ASSERT_EQ(list.GetObject(r.FoundIndex), static_cast<TObject>(i));
    }
}

// ---- Base operations ----

TEST(QuickSortStringList, SetTextStrSplitsLines) {
    TQuickSortStringList list;
    // CRLF, lone LF and lone CR each end a line; a final line without a break is kept.
    list.SetTextStr("one\r\ntwo\nthree");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"one", "two", "three"}));
    list.SetTextStr("a\r\n");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a"}));
    list.SetTextStr("\r\n");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{""}));
    list.SetTextStr("a\n\nb\r\n\r\n");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "", "b", ""}));
    // A lone CR ends a line too, as in the platform's string list.
    list.SetTextStr("a\rb");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b"}));
    list.PutObject(0, 5);
    // Setting text replaces all entries, so the object set before does not survive.
    list.SetTextStr("c");
    EXPECT_EQ(Contents(list), (std::vector<TRefEntry>{{"c", 0}}));
    // An empty text gives an empty list, not one empty line.
    list.SetTextStr("");
    EXPECT_EQ(list.Count(), 0);
}

TEST(QuickSortStringList, IndexedOperationsAtScale) {
    TQuickSortStringList list;
    std::vector<TRefEntry> ref;
    for (int i = 0; i < 20000; ++i) {
        list.Add(Cat("s", std::to_string(i)), i);
        ref.push_back({Cat("s", std::to_string(i)), i});
    }
    std::mt19937 random(2);
    for (int n = 0; n < 15000; ++n) {
        // Each step picks one of five operations at a random index, applied to both list and
        // vector; an insertion position may equal the count, which appends.
        const int count = static_cast<int>(ref.size());
        const int index = static_cast<int>(random() % static_cast<unsigned>(count));
        switch (random() % 5) {
            case 0: {
                const int at = static_cast<int>(random() % static_cast<unsigned>(count + 1));
                list.Insert(at, Cat("i", std::to_string(n)), -n);
                ref.insert(ref.begin() + at, {Cat("i", std::to_string(n)), -n});
                break;
            }
            case 1:
                list.Delete(index);
                ref.erase(ref.begin() + index);
                break;
            case 2:
                list.Put(index, Cat("p", std::to_string(n)));
                ref[index].Str = Cat("p", std::to_string(n));
                break;
            case 3:
                list.PutObject(index, n * 3);
                ref[index].Obj = n * 3;
                break;
            default:
                ASSERT_EQ(list.Get(index), ref[index].Str);
                ASSERT_EQ(list.GetObject(index), ref[index].Obj);
        }
        ASSERT_EQ(list.Count(), static_cast<int>(ref.size()));
    }
    ASSERT_EQ(Contents(list), ref);
    // Deleting from the front empties the list through every block.
    for (std::size_t front = 1; front <= ref.size(); ++front) {
        list.Delete(0);
        ASSERT_EQ(list.Count(), static_cast<int>(ref.size() - front));
        // Every 997th deletion the first and last entries are checked against the vector.
        if (front % 997 == 0 && front < ref.size()) {
            ASSERT_EQ(list.Get(0), ref[front].Str);
            ASSERT_EQ(list.Get(list.Count() - 1), ref.back().Str);
        }
    }
    // The list accepts a new entry after being emptied by deletions.
    list.Add("again");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"again"}));
}

TEST(QuickSortStringList, BadIndicesThrow) {
    TQuickSortStringList list;
    list.Add("a");
    EXPECT_THROW(list.Get(1), std::out_of_range);
    EXPECT_THROW(list.Get(-1), std::out_of_range);
    EXPECT_THROW(list.Put(1, "x"), std::out_of_range);
    EXPECT_THROW(list.GetObject(1), std::out_of_range);
    EXPECT_THROW(list.PutObject(-1, 1), std::out_of_range);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.Insert(2, "x"), std::out_of_range);
    // Insert at the count is valid and appends.
    list.Insert(1, "b");
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "b"}));
}

TEST(QuickSortStringList, CapacityIsOnlyAPreallocation) {
    TQuickSortStringList list;
    list.SetCapacity(10);
    EXPECT_EQ(list.Count(), 0);
    for (int i = 0; i < 2000; ++i) {
        Find(list, Cat("k", std::to_string(i)), true);
    }
    EXPECT_EQ(list.Count(), 2000);
    // Shrinking, zero or negative capacity requests leave the entries in place, and a large one
    // adds none.
    list.SetCapacity(5);
    list.SetCapacity(0);
    list.SetCapacity(-1);
    EXPECT_EQ(list.Count(), 2000);
    list.SetCapacity(32000);
    EXPECT_EQ(list.Count(), 2000);
    // The key was inserted as "k1999"; the search folds case.
    EXPECT_TRUE(Find(list, "K1999", false).Found);
}

TEST(QuickSortStringList, ClearEmptiesTheList) {
    TQuickSortStringList list;
    for (int i = 0; i < 1500; ++i) {
        list.Add(std::to_string(i));
    }
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    // A cleared list gives insertion index 0 again.
    EXPECT_EQ(Find(list, "x", false).InsertIndex, 0);
}

// ---- Cross-check against the reference, across many blocks ----

void CheckSame(const TQuickSortStringList& list, const TRefList& ref) {
    // The count is checked first so a size mismatch reports before the element-wise comparison.
    ASSERT_EQ(list.Count(), static_cast<int>(ref.Items.size()));
    ASSERT_EQ(Contents(list), ref.Items);
}

// Runs the same random operations on the list and the model through three phases, and requires
// every search result, index and content snapshot to agree.
void CrossCheck(bool descending, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::vector<std::string> pool = MakeKeyPool(12000, seed + 1);
    TQuickSortStringList list;
    TRefList ref;
    list.Descending = ref.Descending = descending;
    const auto key = [&] { return RandomCase(pool[random() % pool.size()], random); };

    // Growing, mixed, then shrinking to nothing: blocks split, shift, merge and vanish.
    struct TPhase {
        int Ops;
        int InsertPercent;  // FindOrInsert with insertion
        int DeletePercent;
    };
    // From growing to shrinking: each phase's percentages set how often a roll inserts through
    // FindOrInsert or deletes.
    const TPhase phases[] = {{20000, 80, 5}, {20000, 40, 35}, {20000, 10, 75}};
    int step = 0;
    for (const TPhase& phase : phases) {
        for (int n = 0; n < phase.Ops; ++n, ++step) {
            const int count = static_cast<int>(ref.Items.size());
            const int roll = static_cast<int>(random() % 100);
            // Rolls split into ranges: below InsertPercent a searched insertion, 94 to 99 a search
            // without insertion, then up to InsertPercent + DeletePercent a deletion, then up to
            // 87 an ordered insertion by index, 88 to 90 an object change and 91 to 93 a read
            // check. In the last phase (10, 75) deletion takes 10 to 84, leaving 85 to 87 for
            // ordered insertion.
            if (roll < phase.InsertPercent || roll >= 94) {
                // FindOrInsert, with insertion unless the roll is in the last six.
                const bool insert = roll < phase.InsertPercent;
                const std::string k = key();
                TFindResult expected;
                expected.Found =
                    ref.FindOrInsert(k, expected.FoundIndex, expected.InsertIndex, insert);
                const TFindResult got = Find(list, k, insert);
                ASSERT_EQ(got.Found, expected.Found) << "step " << step << " key " << k;
                ASSERT_EQ(got.FoundIndex, expected.FoundIndex) << "step " << step;
                ASSERT_EQ(got.InsertIndex, expected.InsertIndex) << "step " << step;
            } else if (roll < phase.InsertPercent + phase.DeletePercent) {
                if (count > 0) {
                    const int index = static_cast<int>(random() % static_cast<unsigned>(count));
                    list.Delete(index);
                    ref.Items.erase(ref.Items.begin() + index);
                }
            } else if (roll < 88) {
                // An insertion by index that keeps the order; at a found entry it adds a
                // duplicate (equal in list order, possibly in another case).
                const std::string k = key();
                int found = -1;
                int at = -1;
                ref.FindOrInsert(k, found, at, false);
                // The model's search gives the position: a found index puts the duplicate just
                // before the equal entry it met, a miss gives the insertion point; either way the
                // list stays in order.
                const int index = found != -1 ? found : at;
                const TObject object = static_cast<TObject>(random());
                list.Insert(index, k, object);
                ref.Items.insert(ref.Items.begin() + index, {k, object});
            } else if (count > 0) {
                const int index = static_cast<int>(random() % static_cast<unsigned>(count));
                if (roll < 91) {
                    const TObject object = static_cast<TObject>(random());
                    list.PutObject(index, object);
                    ref.Items[index].Obj = object;
                } else {
                    ASSERT_EQ(list.Get(index), ref.Items[index].Str) << "step " << step;
                    ASSERT_EQ(list.GetObject(index), ref.Items[index].Obj) << "step " << step;
                }
            }
            ASSERT_EQ(list.Count(), static_cast<int>(ref.Items.size())) << "step " << step;
            // A full comparison every 3000 steps narrows down where a divergence began.
            if (step % 3000 == 0) {
                CheckSame(list, ref);
            }
        }
        CheckSame(list, ref);
    }
    // Deleting from the front empties the list completely.
    while (!ref.Items.empty()) {
        list.Delete(0);
        ref.Items.erase(ref.Items.begin());
    }
    CheckSame(list, ref);
}

TEST(QuickSortStringListCrossCheck, AscendingMatchesTheReference) {
    CrossCheck(false, 101);
}

TEST(QuickSortStringListCrossCheck, DescendingMatchesTheReference) {
    CrossCheck(true, 202);
}

TEST(QuickSortStringListCrossCheck, ProbesAsWrittenOnAnUnsortedList) {
    // Without the order invariant the result depends on the exact probe sequence; it must still
    // be the one of the plain binary search.
    for (const bool descending : {false, true}) {
        std::mt19937 random(descending ? 8 : 7);
        const std::vector<std::string> pool = MakeKeyPool(3000, 9);
        TQuickSortStringList list;
        TRefList ref;
        list.Descending = ref.Descending = descending;
        for (int i = 0; i < 4000; ++i) {
            const std::string k = RandomCase(pool[random() % pool.size()], random);
            list.Add(k, i);
            ref.Items.push_back({k, i});
        }
        for (int n = 0; n < 8000; ++n) {
            const std::string k = RandomCase(pool[random() % pool.size()], random);
            const bool insert = random() % 2 == 0;
            TFindResult expected;
            expected.Found = ref.FindOrInsert(k, expected.FoundIndex, expected.InsertIndex, insert);
            const TFindResult got = Find(list, k, insert);
            ASSERT_EQ(got.Found, expected.Found) << n;
            ASSERT_EQ(got.FoundIndex, expected.FoundIndex) << n;
            ASSERT_EQ(got.InsertIndex, expected.InsertIndex) << n;
        }
        CheckSame(list, ref);
        // Sorting the unsorted result must also give the same contents, including the order of
        // equal entries.
        list.Sort();
        ref.Sort();
        CheckSame(list, ref);
    }
}

TEST(QuickSortStringListCrossCheck, ManyInsertionsGiveSortedDistinctKeys) {
    std::mt19937 random(31);
    std::vector<std::string> keys = MakeKeyPool(50000, 32);
    std::shuffle(keys.begin(), keys.end(), random);
    TQuickSortStringList list;
    // A capacity of 32000, below the 50000 keys inserted, so the list grows past its
    // preallocation.
    list.SetCapacity(32000);
    for (const std::string& key : keys) {
        const TFindResult r = Find(list, key, true);
        ASSERT_FALSE(r.Found);
        // The insertion index points at the new key, and the object 1 marks that entry.
        ASSERT_EQ(list.Get(r.InsertIndex), key);
        list.PutObject(r.InsertIndex, 1);
    }
    ASSERT_EQ(list.Count(), static_cast<int>(keys.size()));
    // Sorting the distinct keys with the reference comparison gives the expected list order.
    std::sort(keys.begin(), keys.end(),
              [](const std::string& a, const std::string& b) { return RefCompare(a, b) < 0; });
    for (int i = 0; i < list.Count(); ++i) {
        ASSERT_EQ(list.Get(i), keys[i]);
        ASSERT_EQ(list.GetObject(i), 1);
    }
    for (std::size_t i = 0; i < keys.size(); i += 13) {
        // With insertion requested, each present key is found at its sorted index and nothing is
        // added.
        ASSERT_EQ(Find(list, keys[i], true).FoundIndex, static_cast<int>(i));
    }
}

}  // namespace
