#include "crawler/LinkExtractor.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "crawler/AsciiCase.h"
#include "crawler/HtmlCharRefs.h"
#include "crawler/WebAddress.h"

namespace {

// One pattern of MarkTags: its text in capitals and the mark written over its last byte.
struct TCmpString {
    const char* Text;
    std::size_t Length;
    char Mark;
};

constexpr TCmpString Pattern(std::string_view text, TMark mark) {
    return {text.data(), text.size(), mark};
}

// Table order matters: when two patterns end on the same byte, the later one's mark stays.
constexpr TCmpString Patterns[] = {
    Pattern(" HREF=", MarkHref),      Pattern(" SRC=", MarkSrc),
    Pattern("<A", MarkAreaStart),     Pattern("/A>", MarkAreaEnd),
    Pattern("A/>", MarkAreaEnd),      Pattern("<FRAME", MarkAreaStart),
    Pattern("</FRAME", MarkAreaEnd),  Pattern("OPENWIN( ", MarkScriptCall),
    Pattern("BASE HREF=", MarkBase),  Pattern("<OPTION", MarkAreaStart),
    Pattern("/OPTION>", MarkAreaEnd), Pattern("<APPLET", MarkAreaStart),
    Pattern("/APPLET>", MarkAreaEnd), Pattern(" VALUE=", MarkValue),
};

// Every byte up to this one starts a value in the scan, as the attribute marks do.
constexpr unsigned char LastValueMark = 12;
constexpr std::string_view HeadOpen = "<HEAD>";
constexpr std::string_view HeadClose = "</HEAD>";
constexpr std::string_view TitleOpen = "<TITLE>";
constexpr std::string_view TitleClose = "</TITLE>";

// Position of the first needle in text, or npos. The needles are a few bytes long; a byte loop
// keeps a page made of the needle's first byte as cheap as any other.
std::size_t FindShort(const std::string& text, std::string_view needle) {
    const char* const input = text.data();
    const char* const wanted = needle.data();
    const std::size_t size = text.size();
    const std::size_t length = needle.size();
    for (std::size_t i = 0; i + length <= size; ++i) {
        std::size_t j = 0;
        while (j < length && input[i + j] == wanted[j]) {
            ++j;
        }
        if (j == length) {
            return i;
        }
    }
    return std::string::npos;
}

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Trims a completed value to the link it holds; false when the value is to be dropped.
bool TrimValue(std::string& value, int mark) {
    for (const char cut : {'<', '>'}) {
        const std::size_t at = value.find(cut);
        if (at != std::string::npos) {
            value.resize(at);
        }
    }
    if (mark == MarkValue) {
        return Contains(value, "/") && value.find_first_of(" ;") == std::string::npos;
    }
    return value != "=";
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII whitespace as HTML counts it.
bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Position of the first byte of text at or after at that is no HTML space (text.size() if none).
std::size_t SkipHtmlSpaces(std::string_view text, std::size_t at) {
    while (at < text.size() && IsHtmlSpace(text[at])) {
        ++at;
    }
    return at;
}

// Hands a completed value, as it stands between its delimiters, on to onValue when it is kept;
// returns whether it did.
bool PassValue(
    std::string_view written, int mark, int countArea,
    const std::function<void(const std::string& value, int countArea, int mark)>& onValue) {
    if (written.size() > MaxLinkValueLength) {
        return false;
    }
    if (mark == MarkScriptCall) {
        // A script's argument list: the first argument, without what closes or follows it.
        written = written.substr(0, written.find_first_of(" \"',)"));
        mark = MarkHref;
    }
    // A value is read as a browser reads an attribute ("&amp;" stands for '&') before it is
    // judged, so an encoded character is neither let through nor held against it.
    std::string value = DecodeCharRefsInAttribute(written);
    if (SchemeOf(value) == "javascript") {
        return false;
    }
    if (TrimValue(value, mark) && onValue) {
        onValue(value, countArea, mark);
        return true;
    }
    return false;
}

// The target named by the content of a refresh, read by the HTML refresh rules, as written;
// empty when content is no refresh or names no target.
std::string RefreshTargetOfContent(std::string_view content) {
    std::size_t at = SkipHtmlSpaces(content, 0);
    const std::size_t delayStart = at;
    while (at < content.size() && (IsAsciiDigit(content[at]) || content[at] == '.')) {
        ++at;
    }
    if (at == delayStart) {
        return {};
    }
    if (at < content.size()) {
        const char c = content[at];
        if (!IsHtmlSpace(c) && c != ';' && c != ',') {
            return {};
        }
        at = SkipHtmlSpaces(content, at);
        if (at < content.size() && (content[at] == ';' || content[at] == ',')) {
            ++at;
        }
        at = SkipHtmlSpaces(content, at);
    }
    std::string_view target = content.substr(at);
    if (StartsWithIgnoringAsciiCase(target, "url")) {
        const std::size_t equals = SkipHtmlSpaces(target, 3);
        if (equals < target.size() && target[equals] == '=') {
            target = target.substr(SkipHtmlSpaces(target, equals + 1));
        }
    }
    if (!target.empty() && IsQuote(target[0])) {
        const std::size_t close = target.find(target[0], 1);
        return std::string(target.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    std::size_t end = target.size();
    while (end > 0 && IsHtmlSpace(target[end - 1])) {
        --end;
    }
    return std::string(target.substr(0, end));
}

// The written value of tag's first attribute named name (in capitals), or nullptr.
const std::string* FirstWrittenValue(const THeadTag& tag, std::string_view name) {
    for (std::size_t i = 0; i < tag.Attributes.size(); ++i) {
        if (tag.Attributes[i].first == name) {
            return &tag.WrittenValues[i];
        }
    }
    return nullptr;
}

// Wraps around instead of overflowing: the counter lives as long as the component, and a long
// crawl of hostile pages could pass INT_MAX area starts.
void CountAreaStart(int& areaCounter) {
    areaCounter = static_cast<int>(static_cast<unsigned>(areaCounter) + 1U);
}

}  // namespace

std::string CompactText(std::string_view text, bool quotesToSpaces, bool newlineToSpace) {
    std::string result(text.size(), '\0');
    char* const output = result.data();
    std::size_t kept = 0;
    char lastKept = 'X';
    const char* const input = text.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        char c = input[i];
        if (static_cast<unsigned char>(c) < 0x20) {
            if (c != '\n' || !newlineToSpace) {
                continue;
            }
            c = ' ';
        }
        if (quotesToSpaces && (c == '"' || c == '\'' || c == ',')) {
            c = ' ';
        }
        if (c == ' ' &&
            (lastKept == '=' || (i + 1 < size && (input[i + 1] == ' ' || input[i + 1] == '=')))) {
            continue;
        }
        output[kept++] = c;
        lastKept = c;
    }
    result.resize(kept);
    return result;
}

bool MarkTags(std::string& text) {
    // Every pattern runs its own matcher, as if it walked the whole text alone; the matchers
    // read the text together, one byte after the other, and a byte that continues no running
    // match and starts no pattern costs one table look-up. Matching reads the byte's capital,
    // with quotes and commas read as spaces, so that a pattern starting or ending with a space
    // also matches next to a quoted value ("x"href=) or in a script call (openWin('x')); a mark
    // written over an earlier byte is never read again. Where two patterns end on the same
    // byte, the later one in table order writes last, so its mark stays.
    static constexpr std::size_t PatternCount = std::size(Patterns);
    static_assert(PatternCount <= 32);
    struct TTables {
        std::array<unsigned char, 256> Capital{};
        std::array<std::uint32_t, 256> Starts{};  // patterns whose first byte is the index
    };
    static constexpr TTables tables = [] {
        TTables t;
        for (int c = 0; c < 256; ++c) {
            const char capital = AsciiUpper(static_cast<char>(c));
            t.Capital[c] = static_cast<unsigned char>(
                capital == '"' || capital == '\'' || capital == ',' ? ' ' : capital);
        }
        for (std::size_t i = 0; i < PatternCount; ++i) {
            t.Starts[static_cast<unsigned char>(Patterns[i].Text[0])] |= std::uint32_t{1} << i;
        }
        return t;
    }();

    std::array<std::size_t, PatternCount> matched{};  // bytes of each pattern matched so far
    std::uint32_t running = 0;                        // patterns with a match under way
    bool marked = false;
    char* const bytes = text.data();
    const std::size_t size = text.size();
    for (std::size_t p = 0; p < size; ++p) {
        const unsigned char c = tables.Capital[static_cast<unsigned char>(bytes[p])];
        std::uint32_t work = running | tables.Starts[c];
        if (work == 0) {
            continue;
        }
        char mark = 0;
        while (work != 0) {
            const int i = std::countr_zero(work);
            work &= work - 1;
            const TCmpString& pattern = Patterns[i];
            std::size_t& m = matched[i];
            if (static_cast<unsigned char>(pattern.Text[m]) == c) {
                if (++m == pattern.Length) {
                    mark = pattern.Mark;
                    m = 0;
                }
            } else {
                m = static_cast<unsigned char>(pattern.Text[0]) == c ? 1 : 0;
            }
            if (m != 0) {
                running |= std::uint32_t{1} << i;
            } else {
                running &= ~(std::uint32_t{1} << i);
            }
        }
        if (mark != 0) {
            bytes[p] = mark;
            marked = true;
        }
    }
    return marked;
}

void CloseOpenAreas(std::string& text) {
    bool open = false;
    char* const bytes = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        const char c = bytes[i];
        if (c == MarkAreaStart) {
            // Not for an area start among the first two bytes (index 0 or 1).
            if (open && i >= 2) {
                // Walks the new area end next, then meets this area start again.
                bytes[i - 1] = MarkAreaEnd;
                --i;
                continue;
            }
            open = true;
        } else if (c == MarkAreaEnd) {
            open = false;
        }
        ++i;
    }
}

void ScanMarkedText(
    const std::string& text, int& areaCounter, const std::function<bool()>& stopping,
    const std::function<void(const std::string& value, int countArea, int mark)>& onValue) {
    bool inArea = false;
    bool collecting = false;
    // A value starts at its first byte that is not a leading space, or just after an opening
    // quote (then quote holds it); npos while no such byte has come yet.
    std::size_t valueStart = std::string::npos;
    char quote = '\0';
    int mark = TagCodeNone;
    const char* const input = text.data();
    const std::size_t size = text.size();
    if (stopping && stopping()) {
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        const char c = input[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == MarkAreaStart) {
            CountAreaStart(areaCounter);
            collecting = false;
        } else if (byte == MarkCountedAreaStart) {
            CountAreaStart(areaCounter);
            inArea = true;
            collecting = false;
        } else if (byte == MarkAreaEnd) {
            inArea = false;
            collecting = false;
        } else if (byte <= LastValueMark) {
            mark = byte;
            valueStart = std::string::npos;
            collecting = true;
        } else if (!collecting || (valueStart == std::string::npos && c == ' ')) {
            continue;
        } else if (valueStart == std::string::npos && IsQuote(c)) {
            quote = c;
            valueStart = i + 1;
        } else {
            if (valueStart == std::string::npos) {
                quote = '\0';
                valueStart = i;
            }
            // An unquoted value ends at a quote too, so a script's quoted argument after the
            // OPENWIN mark is read without its closing quote.
            if (quote != '\0' ? c == quote : (c == ' ' || c == '>' || IsQuote(c))) {
                const bool passed =
                    PassValue(std::string_view(text).substr(valueStart, i - valueStart), mark,
                              inArea ? areaCounter : 0, onValue);
                collecting = false;
                if (passed && stopping && stopping()) {
                    return;
                }
            }
        }
    }
}

THeadTag ParseHeadTag(std::string_view tag, std::string_view capitals) {
    THeadTag result;
    result.TagType = std::string(capitals.substr(0, 4));
    std::size_t slot = 0;
    bool inValue = false;
    bool inQuote = false;
    // From the sixth byte on: the four letters of the name and the space after them are skipped.
    for (std::size_t i = 5; i < tag.size(); ++i) {
        const char t = tag[i];
        const char u = i < capitals.size() ? capitals[i] : AsciiUpper(t);
        auto& [name, value] = result.Attributes[slot];
        std::string& written = result.WrittenValues[slot];
        if (t == '=') {
            if (inValue) {
                written.push_back(t);
            }
            inValue = true;
        } else if (t == '"') {
            inQuote = !inQuote;
        } else if (t == ' ' && !inQuote) {
            if (inValue) {
                if (slot + 1 == result.Attributes.size()) {
                    return result;
                }
                ++slot;
                inValue = false;
            }
        } else if (!inValue) {
            name.push_back(u);
        } else {
            value.push_back(inQuote ? t : u);
            written.push_back(t);
        }
    }
    result.Complete = inValue;
    return result;
}

void ParseHead(std::string_view body, const std::function<void(const THeadTag& tag)>& onTag) {
    if (!onTag) {
        return;
    }
    const std::string bodyCapitals = AsciiUpper(body);
    const std::size_t open = FindShort(bodyCapitals, HeadOpen);
    const std::size_t close = FindShort(bodyCapitals, HeadClose);
    if (open == std::string::npos || close == std::string::npos) {
        return;
    }
    const std::size_t start = open + HeadOpen.size();
    const std::string head =
        CompactText(close > start ? body.substr(start, close - start) : std::string_view(),
                    /*quotesToSpaces=*/false, /*newlineToSpace=*/true);

    const std::string headCapitals = AsciiUpper(head);
    const std::size_t titleOpen = FindShort(headCapitals, TitleOpen);
    const std::size_t titleClose = FindShort(headCapitals, TitleClose);
    if (titleOpen != std::string::npos && titleClose != std::string::npos) {
        const std::size_t titleStart = titleOpen + TitleOpen.size();
        THeadTag title;
        title.TagType = "TITLE";
        title.Attributes[0] = {"TITLE", titleClose > titleStart
                                            ? head.substr(titleStart, titleClose - titleStart)
                                            : std::string()};
        title.Complete = true;
        onTag(title);
    }

    // The tag text is the run of head since the last '<' or '>'; a capital is a space exactly
    // where the byte as written is one.
    std::size_t tagStart = 0;
    const char* const input = head.data();
    const std::size_t size = head.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = input[i];
        if (c == '<') {
            tagStart = i + 1;
        } else if (c == '>') {
            const std::string_view tag = std::string_view(head).substr(tagStart, i - tagStart);
            if (tag.size() > 5 && tag[4] == ' ') {
                onTag(ParseHeadTag(tag, AsciiUpper(tag)));
            }
            tagStart = i + 1;
        }
    }
}

std::string RefreshTargetOf(const THeadTag& tag) {
    const std::string* const httpEquiv = FirstWrittenValue(tag, "HTTP-EQUIV");
    const std::string* const content = FirstWrittenValue(tag, "CONTENT");
    if (httpEquiv == nullptr || content == nullptr ||
        !EqualsIgnoringAsciiCase(*httpEquiv, "refresh")) {
        return {};
    }
    return RefreshTargetOfContent(*content);
}
