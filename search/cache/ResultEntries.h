#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One entry of the results list: a found page's tidied address and its check mark. Nothing else
// is attached; whatever the view needs is derived again from the address.
struct TResultEntry {
    std::string Text;
    bool Checked = true;

    bool operator==(const TResultEntry&) const = default;
};

// Inserts text as a new checked entry at its place in entries, which are kept in ascending order
// by CompareIgnoringCase; an entry equal to others ignoring case goes after them. Returns the new
// entry's index.
std::size_t InsertResultEntry(std::vector<TResultEntry>& entries, std::string text);

// Sets the check mark of every entry, first to last, to checked.
void SetAllChecked(std::vector<TResultEntry>& entries, bool checked);

// Inverts the check mark of every entry, first to last.
void InvertAllChecked(std::vector<TResultEntry>& entries);

// Removes every unchecked entry; the checked ones keep their order.
void KeepOnlyChecked(std::vector<TResultEntry>& entries);

// How an entry relates to the address the current search started from.
enum class TEntryKind {
    UnderStartPath,  // the entry begins with the start path
    OnStartHost,     // otherwise, its host is exactly the start host
    Elsewhere,       // any other address
};

// The kind of the entry entryText for a search whose start address has the path startPath and
// the host startHost (PathOf and HostOf of it). An empty startPath belongs to no search and
// makes no entry UnderStartPath. The host comparison is case-sensitive.
TEntryKind EntryKindOf(std::string_view entryText, std::string_view startPath,
                       std::string_view startHost);

struct TRgb {
    std::uint8_t R = 0;
    std::uint8_t G = 0;
    std::uint8_t B = 0;

    bool operator==(const TRgb&) const = default;
};

// Colours an entry is drawn in: the whole text rectangle filled with Background, the text on it
// in Text.
struct TEntryColours {
    TRgb Text;
    TRgb Background;

    bool operator==(const TEntryColours&) const = default;
};

// The colours of an entry of the given kind: black (00 00 00), dark blue (00 33 66) or violet
// (66 00 FF) on white; when selected, both colours inverted channel by channel.
TEntryColours EntryColoursOf(TEntryKind kind, bool selected);
