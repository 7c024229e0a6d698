#include "crawler/LinkExtractor.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "crawler/AsciiCase.h"
#include "crawler/HtmlCharRefs.h"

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
    Pattern("</FRAME", MarkAreaEnd),  Pattern("OPENWIN( ", MarkHref),
    Pattern("BASE HREF=", MarkBase),  Pattern("<OPTION", MarkAreaStart),
    Pattern("/OPTION>", MarkAreaEnd), Pattern("<APPLET", MarkAreaStart),
    Pattern("/APPLET>", MarkAreaEnd), Pattern(" VALUE=", MarkValue),
};

// Every byte up to this one starts a value in the scan, as the attribute marks do.
constexpr unsigned char LastValueMark = 12;
constexpr std::size_t MaxValueAfterParenthesis = 32000;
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
    const bool topWindow = Contains(AsciiUpper(value), "TOP.WINDOW");

    const std::size_t open = value.find('(');
    if (open != std::string::npos && open != 0) {
        value = value.substr(open + 1, MaxValueAfterParenthesis);
        const std::size_t close = value.find(')');
        if (close != std::string::npos && close != 0) {
            value.resize(close);
        }
    }
    for (const char cut : {'<', '>'}) {
        const std::size_t at = value.find(cut);
        if (at != std::string::npos) {
            value.resize(at);
        }
    }

    if (topWindow || value.find_first_of("()+[]") != std::string::npos) {
        return false;
    }
    if (mark == MarkValue) {
        return Contains(value, "/") && value.find_first_of(" ;") == std::string::npos;
    }
    return value != "=";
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
    const std::string capitals = AsciiUpper(text);
    const char* const input = capitals.data();
    const std::size_t size = capitals.size();
    char* const output = text.data();
    bool marked = false;
    // A pattern's matching reads only the capitals copy, never a mark, so each pattern can run
    // over the whole text on its own. Running them in table order lets a later pattern's mark
    // overwrite an earlier one's on the same byte.
    for (const TCmpString& pattern : Patterns) {
        // Bytes of the pattern matched so far (the match position less one).
        std::size_t matched = 0;
        std::size_t p = 0;
        while (p < size) {
            if (matched == 0) {
                // Every byte up to the next one that starts the pattern leaves the position at 1.
                const void* next = std::memchr(input + p, pattern.Text[0], size - p);
                if (next == nullptr) {
                    break;
                }
                p = static_cast<std::size_t>(static_cast<const char*>(next) - input);
            }
            const char c = input[p];
            if (pattern.Text[matched] == c) {
                if (++matched == pattern.Length) {
                    output[p] = pattern.Mark;
                    matched = 0;
                    marked = true;
                }
            } else {
                matched = pattern.Text[0] == c ? 1 : 0;
            }
            ++p;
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
    // A value is the run of text from its first byte that is not a leading space up to the byte
    // that completes it; npos while the value is still empty.
    std::size_t valueStart = std::string::npos;
    int mark = TagCodeNone;
    const char* const input = text.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        if (stopping && stopping()) {
            return;
        }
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
        } else if (!collecting) {
            continue;
        } else if (valueStart == std::string::npos) {
            if (c != ' ') {
                valueStart = i;
            }
        } else if (c == ' ' || c == '>') {
            // A value is read as a browser reads an attribute ("&amp;" stands for '&') before it is
            // judged, so an encoded character is neither let through nor held against it.
            std::string value = DecodeCharRefsInAttribute(
                std::string_view(text).substr(valueStart, i - valueStart));
            if (TrimValue(value, mark) && onValue) {
                onValue(value, inArea ? areaCounter : 0, mark);
            }
            collecting = false;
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
        if (t == '=') {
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
    const auto& [name1, value1] = tag.Attributes[0];
    const auto& [name2, value2] = tag.Attributes[1];
    if (name1 != "HTTP-EQUIV" || AsciiUpper(value1) != "REFRESH" || name2 != "CONTENT") {
        return {};
    }
    const std::size_t url = value2.find("URL");
    return url == std::string::npos ? std::string() : value2.substr(url + 3);
}
