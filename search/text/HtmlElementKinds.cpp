#include "search/text/HtmlElementKinds.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

struct TElement {
    std::string_view Name;
    THtmlElementKind Kind;
};

using enum THtmlElementKind;

// The one table of element kinds. Blocks: the elements HTML's default style sheet gives display
// block, list-item or a table display, br (a line break) and the document's own html, head and
// body; option and optgroup, which a select shows one per line; title and textarea, whose text
// stands apart. Hidden: the elements it gives display none whose content is raw text or inert
// markup. noscript is not hidden: a crawler runs no scripts, so its content is what a reader of
// the crawled page sees. Head elements without content (meta, link, base) need no entry: they
// hold no text.
constexpr std::array Elements = {
    TElement{"address", Block},
    TElement{"article", Block},
    TElement{"aside", Block},
    TElement{"blockquote", Block},
    TElement{"body", Block},
    TElement{"br", Block},
    TElement{"caption", Block},
    TElement{"center", Block},
    TElement{"col", Block},
    TElement{"colgroup", Block},
    TElement{"dd", Block},
    TElement{"details", Block},
    TElement{"dialog", Block},
    TElement{"dir", Block},
    TElement{"div", Block},
    TElement{"dl", Block},
    TElement{"dt", Block},
    TElement{"fieldset", Block},
    TElement{"figcaption", Block},
    TElement{"figure", Block},
    TElement{"footer", Block},
    TElement{"form", Block},
    TElement{"frame", Block},
    TElement{"frameset", Block},
    TElement{"h1", Block},
    TElement{"h2", Block},
    TElement{"h3", Block},
    TElement{"h4", Block},
    TElement{"h5", Block},
    TElement{"h6", Block},
    TElement{"head", Block},
    TElement{"header", Block},
    TElement{"hgroup", Block},
    TElement{"hr", Block},
    TElement{"html", Block},
    TElement{"legend", Block},
    TElement{"li", Block},
    TElement{"listing", Block},
    TElement{"main", Block},
    TElement{"menu", Block},
    TElement{"nav", Block},
    TElement{"ol", Block},
    TElement{"optgroup", Block},
    TElement{"option", Block},
    TElement{"p", Block},
    TElement{"plaintext", Block},
    TElement{"pre", Block},
    TElement{"search", Block},
    TElement{"section", Block},
    TElement{"summary", Block},
    TElement{"table", Block},
    TElement{"tbody", Block},
    TElement{"td", Block},
    TElement{"tfoot", Block},
    TElement{"th", Block},
    TElement{"thead", Block},
    TElement{"tr", Block},
    TElement{"ul", Block},
    TElement{"xmp", Block},
    TElement{"iframe", HiddenRawText},
    TElement{"noembed", HiddenRawText},
    TElement{"noframes", HiddenRawText},
    TElement{"script", HiddenRawText},
    TElement{"style", HiddenRawText},
    TElement{"template", HiddenMarkup},
    TElement{"textarea", SeparateRawText},
    TElement{"title", SeparateRawText},
};

constexpr std::size_t LongestName = 10;
constexpr std::size_t Slots = 256;  // a power of two, more than twice the table's length

constexpr std::uint32_t HashOf(std::string_view name) {
    std::uint32_t hash = 2166136261U;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// Open addressing: each name in the first free slot from its hash on; 0 is a free slot, else the
// index in Elements plus one.
constexpr std::array<std::uint8_t, Slots> SlotTable = [] {
    std::array<std::uint8_t, Slots> slots{};
    for (std::size_t i = 0; i < Elements.size(); ++i) {
        std::size_t slot = HashOf(Elements[i].Name) & (Slots - 1);
        while (slots[slot] != 0) {
            slot = (slot + 1) & (Slots - 1);
        }
        slots[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return slots;
}();

static_assert(Elements.size() * 2 < Slots);

// Names are a few bytes long: compared in place, which beats a call to compare memory.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

THtmlElementKind HtmlElementKindOf(std::string_view name) {
    if (name.empty() || name.size() > LongestName) {
        return Inline;
    }
    for (std::size_t slot = HashOf(name) & (Slots - 1); SlotTable[slot] != 0;
         slot = (slot + 1) & (Slots - 1)) {
        const TElement& element = Elements[SlotTable[slot] - 1];
        if (SameName(element.Name, name)) {
            return element.Kind;
        }
    }
    return Inline;
}
