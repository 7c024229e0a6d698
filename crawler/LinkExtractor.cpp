#include "crawler/LinkExtractor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// The patterns of MarkTags as one automaton (Aho-Corasick) over byte classes: every pattern is
// found wherever it occurs, as a matcher per pattern would find it (no pattern has a border, so
// a matcher that restarts at a mismatch misses none), and a state at which several patterns end
// carries the mark of the last of them in table order.
class TTagAutomaton {
  public:
    TTagAutomaton() {
        // Byte classes: one per byte that occurs in a pattern, read as its capital with quotes
        // and commas as spaces; every other byte is class 0.
        for (const TCmpString& pattern : Patterns) {
            for (std::size_t i = 0; i < pattern.Length; ++i) {
                const auto c = static_cast<unsigned char>(pattern.Text[i]);
                if (ClassOfCapital[c] == 0) {
                    ClassOfCapital[c] = static_cast<unsigned char>(++ClassCount);
                }
            }
        }
        ++ClassCount;
        for (int c = 0; c < 256; ++c) {
            const char capital = AsciiUpper(static_cast<char>(c));
            const char read = capital == '"' || capital == '\'' || capital == ',' ? ' ' : capital;
            Class[c] = ClassOfCapital[static_cast<unsigned char>(read)];
        }
        // The trie, then the failure links breadth first, completing the transitions.
        AddState();
        for (std::size_t i = 0; i < std::size(Patterns); ++i) {
            std::size_t state = 0;
            for (std::size_t j = 0; j < Patterns[i].Length; ++j) {
                const unsigned char cls =
                    ClassOfCapital[static_cast<unsigned char>(Patterns[i].Text[j])];
                if (Next[state * ClassCount + cls] == 0) {
                    const std::size_t added = AddState();
                    Next[state * ClassCount + cls] = static_cast<std::uint16_t>(added);
                }
                state = Next[state * ClassCount + cls];
            }
            Ends[state] = static_cast<int>(i);
        }
        std::vector<std::size_t> fail(Mark.size(), 0);
        std::vector<std::size_t> order;
        for (std::size_t cls = 0; cls < ClassCount; ++cls) {
            if (const std::size_t child = Next[cls]; child != 0) {
                order.push_back(child);
            }
        }
        for (std::size_t k = 0; k < order.size(); ++k) {
            const std::size_t state = order[k];
            // The later of this state's own pattern and the one its longest suffix state has.
            Ends[state] = std::max(Ends[state], Ends[fail[state]]);
            for (std::size_t cls = 0; cls < ClassCount; ++cls) {
                std::uint16_t& next = Next[state * ClassCount + cls];
                const std::uint16_t viaFail = Next[fail[state] * ClassCount + cls];
                if (next == 0) {
                    next = viaFail;
                } else {
                    fail[next] = viaFail;
                    order.push_back(next);
                }
            }
        }
        for (std::size_t state = 0; state < Mark.size(); ++state) {
            Mark[state] = Ends[state] < 0 ? '\0' : Patterns[Ends[state]].Mark;
        }
    }

    // Marks text; returns whether it marked anything.
    bool Run(std::string& text) const {
        char* const bytes = text.data();
        const std::size_t size = text.size();
        const std::uint16_t* const next = Next.data();
        const std::size_t classes = ClassCount;
        std::size_t state = 0;
        bool marked = false;
        for (std::size_t p = 0; p < size; ++p) {
            state = next[state * classes + Class[static_cast<unsigned char>(bytes[p])]];
            if (const char mark = Mark[state]; mark != '\0') {
                bytes[p] = mark;
                marked = true;
            }
        }
        return marked;
    }

  private:
    std::size_t AddState() {
        Next.resize(Next.size() + ClassCount, 0);
        Mark.push_back('\0');
        Ends.push_back(-1);
        return Mark.size() - 1;
    }

    std::array<unsigned char, 256> ClassOfCapital{};
    std::array<unsigned char, 256> Class{};
    std::size_t ClassCount = 0;
    std::vector<std::uint16_t> Next;  // state * ClassCount + class -> state
    std::vector<char> Mark;           // the mark written where the state is reached, or 0
    std::vector<int> Ends;            // the last pattern in table order ending there, or -1
};

}  // namespace

bool MarkTags(std::string& text) {
    // The patterns are matched on the capitals of the text with '"', '\'' and ',' read as a
    // space, so that a pattern starting or ending with a space also matches next to a quoted
    // value ("x"href=) or in a script call (openWin('x')); a mark written over an earlier byte is
    // never read again. Where two patterns end on the same byte, the later one's mark stays.
    static const TTagAutomaton automaton;
    return automaton.Run(text);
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
