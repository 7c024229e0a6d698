/*
 * Keeps the results list as a vector sorted ignoring case and changes it by inserting entries,
 * setting, inverting or pruning check marks. It also sorts each entry against the start address
 * and picks its drawing colours: the kind from EntryKindOf is the input of EntryColoursOf. The
 * list helpers change only the order and the Checked marks.
 */
#include "search/cache/ResultEntries.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "search/base/AddressText.h"
#include "search/base/IgnoreCase.h"

std::size_t InsertResultEntry(std::vector<TResultEntry>& entries, std::string text) {
    // Because the comparator takes the new text first, upper_bound finds the first entry that
    // sorts strictly after text, so entries equal ignoring case stay before it; e.g. inserting "B"
    // into [a, b, c] lands at index 2.
    const auto place = std::upper_bound(entries.begin(), entries.end(), text,
                                        [](const std::string& newText, const TResultEntry& entry) {
                                            return CompareIgnoringCase(newText, entry.Text) < 0;
                                        });
    const auto inserted = entries.insert(place, TResultEntry{std::move(text), true});
    // The index comes from the iterator insert returns, because place is no longer valid once the
    // vector has grown.
    return static_cast<std::size_t>(std::distance(entries.begin(), inserted));
}

void SetAllChecked(std::vector<TResultEntry>& entries, bool checked) {
    for (TResultEntry& entry : entries) {
        entry.Checked = checked;
    }
}

void InvertAllChecked(std::vector<TResultEntry>& entries) {
    for (TResultEntry& entry : entries) {
        entry.Checked = !entry.Checked;
    }
}

void KeepOnlyChecked(std::vector<TResultEntry>& entries) {
    std::erase_if(entries, [](const TResultEntry& entry) { return !entry.Checked; });
}

TEntryKind EntryKindOf(std::string_view entryText, std::string_view startPath,
                       std::string_view startHost) {
    // The path test comes first, so an entry under the start path that is also on the start host
    // is UnderStartPath, not OnStartHost.
    if (!startPath.empty() && entryText.starts_with(startPath)) {
        return TEntryKind::UnderStartPath;
    }
    if (HostOf(entryText) == startHost) {
        return TEntryKind::OnStartHost;
    }
    return TEntryKind::Elsewhere;
}

namespace {

TRgb Inverted(TRgb colour) {
    // Each channel becomes 255 minus itself, e.g. white FF FF FF becomes 00 00 00 and violet 66 00
    // FF becomes 99 FF 00.
    return TRgb{static_cast<std::uint8_t>(255 - colour.R),
                static_cast<std::uint8_t>(255 - colour.G),
                static_cast<std::uint8_t>(255 - colour.B)};
}

}  // namespace

TEntryColours EntryColoursOf(TEntryKind kind, bool selected) {
    TRgb text;
    switch (kind) {
        case TEntryKind::UnderStartPath:
            text = TRgb{0x00, 0x00, 0x00};
            break;
        case TEntryKind::OnStartHost:
            text = TRgb{0x00, 0x33, 0x66};
            break;
        case TEntryKind::Elsewhere:
            text = TRgb{0x66, 0x00, 0xFF};
            break;
    }
    // The background is white for every kind before inversion, so every selected entry gets a
    // black background.
    const TEntryColours colours{text, TRgb{0xFF, 0xFF, 0xFF}};
    if (!selected) {
        return colours;
    }
    return TEntryColours{Inverted(colours.Text), Inverted(colours.Background)};
}
