/*
 * Chooses the character encoding in which to read a fetched page and reports where that choice
 * came from. PageCharsetOf tries each source in turn: the Content-Type header's charset parameter,
 * a byte order mark, a meta tag in the first 1024 bytes of the body, then, for bodies with bytes
 * above 0x7F, a UTF-8 check and the uchardet detector, and last the caller's default or
 * windows-1252. Every label met on the way goes through CanonicalCharsetName and the sorted Labels
 * table, so a label the table lacks counts as no answer and the next source is tried. The meta
 * prescan walks tags with NextAttribute, so that quoted attribute values are never read as markup,
 * and hands each meta tag to CharsetOfMetaTag.
 */
#include "search/text/PageCharset.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <uchardet.h>

#include "crawler/AsciiCase.h"
#include "search/text/PageDecoder.h"

namespace {

// One entry of a label table: Label is what a page, server or detector writes, and Name is the
// canonical name handed back to callers.
struct TLabel {
    std::string_view Label;  // lower case
    std::string_view Name;
};

// Browsers' labels for the encodings they decode (lower case), sorted by label for a binary
// search. "replacement" and "x-user-defined" are left out: neither helps to read a page's text.
constexpr TLabel Labels[] = {
    {"866", "IBM866"},
    {"ansi_x3.4-1968", "windows-1252"},
    {"arabic", "ISO-8859-6"},
    {"ascii", "windows-1252"},
    {"asmo-708", "ISO-8859-6"},
    {"big5", "Big5"},
    {"big5-hkscs", "Big5"},
    {"chinese", "GBK"},
    {"cn-big5", "Big5"},
    {"cp1250", "windows-1250"},
    {"cp1251", "windows-1251"},
    {"cp1252", "windows-1252"},
    {"cp1253", "windows-1253"},
    {"cp1254", "windows-1254"},
    {"cp1255", "windows-1255"},
    {"cp1256", "windows-1256"},
    {"cp1257", "windows-1257"},
    {"cp1258", "windows-1258"},
    {"cp819", "windows-1252"},
    {"cp866", "IBM866"},
    {"cp932", "Shift_JIS"},
    {"cp936", "GBK"},
    {"cp949", "EUC-KR"},
    {"csbig5", "Big5"},
    {"cseuckr", "EUC-KR"},
    {"cseucpkdfmtjapanese", "EUC-JP"},
    {"csgb2312", "GBK"},
    {"csibm866", "IBM866"},
    {"csiso2022jp", "ISO-2022-JP"},
    {"csiso58gb231280", "GBK"},
    {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"},
    {"csiso88598e", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"},
    {"csisolatin1", "windows-1252"},
    {"csisolatin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"},
    {"csisolatin5", "windows-1254"},
    {"csisolatin6", "ISO-8859-10"},
    {"csisolatin9", "ISO-8859-15"},
    {"csisolatinarabic", "ISO-8859-6"},
    {"csisolatincyrillic", "ISO-8859-5"},
    {"csisolatingreek", "ISO-8859-7"},
    {"csisolatinhebrew", "ISO-8859-8"},
    {"cskoi8r", "KOI8-R"},
    {"csksc56011987", "EUC-KR"},
    {"csmacintosh", "macintosh"},
    {"csshiftjis", "Shift_JIS"},
    {"csunicode", "UTF-16LE"},
    {"cyrillic", "ISO-8859-5"},
    {"dos-874", "windows-874"},
    {"ecma-114", "ISO-8859-6"},
    {"ecma-118", "ISO-8859-7"},
    {"elot_928", "ISO-8859-7"},
    {"euc-jp", "EUC-JP"},
    {"euc-kr", "EUC-KR"},
    {"gb18030", "gb18030"},
    {"gb2312", "GBK"},
    {"gb_2312", "GBK"},
    {"gb_2312-80", "GBK"},
    {"gbk", "GBK"},
    {"greek", "ISO-8859-7"},
    {"greek8", "ISO-8859-7"},
    {"hebrew", "ISO-8859-8"},
    {"ibm819", "windows-1252"},
    {"ibm866", "IBM866"},
    {"iso-10646-ucs-2", "UTF-16LE"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"iso-8859-1", "windows-1252"},
    {"iso-8859-10", "ISO-8859-10"},
    {"iso-8859-11", "windows-874"},
    {"iso-8859-13", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"},
    {"iso-8859-15", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"iso-8859-2", "ISO-8859-2"},
    {"iso-8859-3", "ISO-8859-3"},
    {"iso-8859-4", "ISO-8859-4"},
    {"iso-8859-5", "ISO-8859-5"},
    {"iso-8859-6", "ISO-8859-6"},
    {"iso-8859-6-e", "ISO-8859-6"},
    {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-8859-7", "ISO-8859-7"},
    {"iso-8859-8", "ISO-8859-8"},
    {"iso-8859-8-e", "ISO-8859-8"},
    {"iso-8859-8-i", "ISO-8859-8-I"},
    {"iso-8859-9", "windows-1254"},
    {"iso-ir-100", "windows-1252"},
    {"iso-ir-101", "ISO-8859-2"},
    {"iso-ir-109", "ISO-8859-3"},
    {"iso-ir-110", "ISO-8859-4"},
    {"iso-ir-126", "ISO-8859-7"},
    {"iso-ir-127", "ISO-8859-6"},
    {"iso-ir-138", "ISO-8859-8"},
    {"iso-ir-144", "ISO-8859-5"},
    {"iso-ir-148", "windows-1254"},
    {"iso-ir-149", "EUC-KR"},
    {"iso-ir-157", "ISO-8859-10"},
    {"iso-ir-58", "GBK"},
    {"iso8859-1", "windows-1252"},
    {"iso8859-10", "ISO-8859-10"},
    {"iso8859-11", "windows-874"},
    {"iso8859-13", "ISO-8859-13"},
    {"iso8859-14", "ISO-8859-14"},
    {"iso8859-15", "ISO-8859-15"},
    {"iso8859-2", "ISO-8859-2"},
    {"iso8859-3", "ISO-8859-3"},
    {"iso8859-4", "ISO-8859-4"},
    {"iso8859-5", "ISO-8859-5"},
    {"iso8859-6", "ISO-8859-6"},
    {"iso8859-7", "ISO-8859-7"},
    {"iso8859-8", "ISO-8859-8"},
    {"iso8859-9", "windows-1254"},
    {"iso88591", "windows-1252"},
    {"iso885910", "ISO-8859-10"},
    {"iso885911", "windows-874"},
    {"iso885913", "ISO-8859-13"},
    {"iso885914", "ISO-8859-14"},
    {"iso885915", "ISO-8859-15"},
    {"iso88592", "ISO-8859-2"},
    {"iso88593", "ISO-8859-3"},
    {"iso88594", "ISO-8859-4"},
    {"iso88595", "ISO-8859-5"},
    {"iso88596", "ISO-8859-6"},
    {"iso88597", "ISO-8859-7"},
    {"iso88598", "ISO-8859-8"},
    {"iso88599", "windows-1254"},
    {"iso_8859-1", "windows-1252"},
    {"iso_8859-15", "ISO-8859-15"},
    {"iso_8859-1:1987", "windows-1252"},
    {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"},
    {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"},
    {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"},
    {"iso_8859-5", "ISO-8859-5"},
    {"iso_8859-5:1988", "ISO-8859-5"},
    {"iso_8859-6", "ISO-8859-6"},
    {"iso_8859-6:1987", "ISO-8859-6"},
    {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"},
    {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"},
    {"iso_8859-9", "windows-1254"},
    {"iso_8859-9:1989", "windows-1254"},
    {"koi", "KOI8-R"},
    {"koi8", "KOI8-R"},
    {"koi8-r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"},
    {"koi8-u", "KOI8-U"},
    {"koi8_r", "KOI8-R"},
    {"korean", "EUC-KR"},
    {"ks_c_5601-1987", "EUC-KR"},
    {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"},
    {"ksc_5601", "EUC-KR"},
    {"l1", "windows-1252"},
    {"l2", "ISO-8859-2"},
    {"l3", "ISO-8859-3"},
    {"l4", "ISO-8859-4"},
    {"l5", "windows-1254"},
    {"l6", "ISO-8859-10"},
    {"l9", "ISO-8859-15"},
    {"latin1", "windows-1252"},
    {"latin2", "ISO-8859-2"},
    {"latin3", "ISO-8859-3"},
    {"latin4", "ISO-8859-4"},
    {"latin5", "windows-1254"},
    {"latin6", "ISO-8859-10"},
    {"logical", "ISO-8859-8-I"},
    {"mac", "macintosh"},
    {"macintosh", "macintosh"},
    {"ms932", "Shift_JIS"},
    {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"shift_jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"sun_eu_greek", "ISO-8859-7"},
    {"tis-620", "windows-874"},
    {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"},
    {"unicode-1-1-utf-8", "UTF-8"},
    {"unicode11utf8", "UTF-8"},
    {"unicode20utf8", "UTF-8"},
    {"unicodefeff", "UTF-16LE"},
    {"unicodefffe", "UTF-16BE"},
    {"us-ascii", "windows-1252"},
    {"utf-16", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"utf-16le", "UTF-16LE"},
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"visual", "ISO-8859-8"},
    {"windows-1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"windows-1252", "windows-1252"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"windows-1255", "windows-1255"},
    {"windows-1256", "windows-1256"},
    {"windows-1257", "windows-1257"},
    {"windows-1258", "windows-1258"},
    {"windows-31j", "Shift_JIS"},
    {"windows-874", "windows-874"},
    {"windows-949", "EUC-KR"},
    {"x-cp1250", "windows-1250"},
    {"x-cp1251", "windows-1251"},
    {"x-cp1252", "windows-1252"},
    {"x-cp1253", "windows-1253"},
    {"x-cp1254", "windows-1254"},
    {"x-cp1255", "windows-1255"},
    {"x-cp1256", "windows-1256"},
    {"x-cp1257", "windows-1257"},
    {"x-cp1258", "windows-1258"},
    {"x-euc-jp", "EUC-JP"},
    {"x-gbk", "GBK"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
    {"x-mac-roman", "macintosh"},
    {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"x-sjis", "Shift_JIS"},
    {"x-unicode20utf8", "UTF-8"},
    {"x-x-big5", "Big5"},
};

// Checked at compile time; the comparison is strict, so a duplicated label fails the check as well
// as one out of order, and the lower_bound in CanonicalCharsetName depends on both.
constexpr bool LabelsSorted() {
    for (std::size_t i = 1; i < std::size(Labels); ++i) {
        if (!(Labels[i - 1].Label < Labels[i].Label)) {
            return false;
        }
    }
    return true;
}
static_assert(LabelsSorted(), "Labels must stay sorted for the binary search");

// The names the detector gives that are not browser labels, for encodings browsers have.
constexpr TLabel DetectorNames[] = {
    {"mac-cyrillic", "x-mac-cyrillic"},
    {"uhc", "EUC-KR"},
};

// The detector reads this much of the body at most: enough for a verdict, and it keeps the cost of
// a huge page bounded.
constexpr std::size_t DetectionWindow = 1 << 20;

// The prescan looks for meta tags this far into the body.
constexpr std::size_t PrescanLength = 1024;

// The five blanks of HTML; unlike std::isspace, a vertical tab is not one of them.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Returns a view into the same bytes; a text made only of blanks comes back empty.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The canonical name for a detector's verdict; empty for none or for one browsers do not decode.
std::string DetectorCharsetName(const char* verdict) {
    // A null or empty verdict means the detector reached no answer.
    if (verdict == nullptr || *verdict == '\0') {
        return {};
    }
    // Lowered so that it can be compared with the lower-case labels of both tables.
    const std::string lower = AsciiLower(verdict);
    for (const TLabel& entry : DetectorNames) {
        if (lower == entry.Label) {
            return std::string(entry.Name);
        }
    }
    // Any other detector name must be a browser label; one the table lacks gives empty, and
    // PageCharsetOf then falls back to the default.
    return CanonicalCharsetName(lower);
}

std::string DetectedCharset(std::string_view body) {
    // firstHigh ends as the number of leading ASCII bytes, or body.size() when there is no byte
    // above 0x7F.
    std::size_t firstHigh = 0;
    while (firstHigh < body.size() && static_cast<unsigned char>(body[firstHigh]) < 0x80) {
        ++firstHigh;
    }
    // Begin a little before the first byte above 0x7F: what precedes it is ASCII, which tells the
    // detector little, and a long ASCII head would otherwise use up the window.
    const std::size_t start = firstHigh > 4096 ? firstHigh - 4096 : 0;
    // Example: the first high byte at offset 10000 gives start 5904, and one at offset 100 gives
    // start 0; substr clamps the window when less than 1 MiB remains.
    const std::string_view window = body.substr(start, DetectionWindow);

    // The deleter frees the detector on every return path below.
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
        uchardet_new(), &uchardet_delete);
    // Failing to make a detector is treated as having no verdict.
    if (!detector) {
        return {};
    }
    // A nonzero result from uchardet_handle_data is taken as failure, with no verdict.
    if (uchardet_handle_data(detector.get(), window.data(), window.size()) != 0) {
        return {};
    }
    // uchardet_data_end must come before uchardet_get_charset so the detector settles its verdict
    // on all the data fed.
    uchardet_data_end(detector.get());
    // A body that is mostly UTF-8 with a few broken bytes is still read as UTF-8.
    return DetectorCharsetName(uchardet_get_charset(detector.get()));
}

// One attribute of a tag, as the prescan reads it: name in lower case, value as written.
struct TAttribute {
    // Lower case, so the prescan compares it with plain string equality.
    std::string Name;
    // Empty when the attribute has no '=' or nothing follows the '='.
    std::string Value;
};

// Reads the next attribute of the tag at text[pos...]; nothing at the tag's '>' (pos is then past
// it, and closed is set) or at the text's end (closed stays false: the tag is cut short).
std::optional<TAttribute> NextAttribute(std::string_view text, std::size_t& pos, bool& closed) {
    // Blanks and '/' between attributes are skipped, so "/>" closes a self-closing tag.
    while (pos < text.size() && (IsBlank(text[pos]) || text[pos] == '/')) {
        ++pos;
    }
    // The text ended before the '>': closed stays false and the caller treats the tag as cut
    // short.
    if (pos >= text.size()) {
        return std::nullopt;
    }
    if (text[pos] == '>') {
        ++pos;
        closed = true;
        return std::nullopt;
    }
    TAttribute attribute;
    // The first character belongs to the name even when it is '='.
    attribute.Name += AsciiLower(text[pos++]);
    // The name runs to '=', a blank, '/' or '>'; "CHARSET=utf-8" gives the name "charset".
    while (pos < text.size() && text[pos] != '=' && !IsBlank(text[pos]) && text[pos] != '/' &&
           text[pos] != '>') {
        attribute.Name += AsciiLower(text[pos++]);
    }
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    // An attribute without '=' (blanks allowed before it) has an empty value; pos is left at the
    // start of the next attribute.
    if (pos >= text.size() || text[pos] != '=') {
        return attribute;
    }
    ++pos;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    if (pos >= text.size()) {
        return attribute;
    }
    // A quoted value runs to the matching quote, so a '>' inside it does not end the tag; without
    // a closing quote it takes the rest of the text and pos goes to the end, so the next call
    // reports the tag as not closed.
    if (text[pos] == '"' || text[pos] == '\'') {
        const char quote = text[pos++];
        const std::size_t end = text.find(quote, pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        attribute.Value = std::string(text.substr(pos, stop - pos));
        pos = end == std::string_view::npos ? text.size() : end + 1;
        return attribute;
    }
    // An unquoted value ends at a blank or '>'; a '/' stays in the value.
    while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != '>') {
        attribute.Value += text[pos++];
    }
    return attribute;
}

// The charset label inside a meta tag's content attribute ("text/html; charset=koi8-r"); empty
// when there is none.
std::string CharsetInContent(std::string_view content) {
    // The first "charset" that is followed by '=' decides; one not followed by '=' sends the
    // search on past it, so "charsetx; charset=utf-8" yields "utf-8".
    std::size_t pos = 0;
    while (true) {
        std::size_t found = std::string_view::npos;
        // Case-insensitive search for "charset", starting from where the last occurrence ended.
        for (std::size_t i = pos; i + 7 <= content.size(); ++i) {
            if (StartsWithIgnoringAsciiCase(content.substr(i), "charset")) {
                found = i;
                break;
            }
        }
        if (found == std::string_view::npos) {
            return {};
        }
        pos = found + 7;
        while (pos < content.size() && IsBlank(content[pos])) {
            ++pos;
        }
        if (pos >= content.size() || content[pos] != '=') {
            continue;
        }
        ++pos;
        while (pos < content.size() && IsBlank(content[pos])) {
            ++pos;
        }
        // A "charset=" at the end of the content gives no label.
        if (pos >= content.size()) {
            return {};
        }
        // A quoted label needs its closing quote; without one there is no label.
        if (content[pos] == '"' || content[pos] == '\'') {
            const std::size_t end = content.find(content[pos], pos + 1);
            if (end == std::string_view::npos) {
                return {};
            }
            return std::string(content.substr(pos + 1, end - pos - 1));
        }
        // An unquoted label ends at a blank or ';': "text/html; charset=koi8-r" yields "koi8-r".
        std::size_t end = pos;
        while (end < content.size() && !IsBlank(content[end]) && content[end] != ';') {
            ++end;
        }
        return std::string(content.substr(pos, end - pos));
    }
}

// The canonical charset a meta tag declares, its attributes starting at text[pos...]; empty when
// it declares none or an unknown one, or when the text ends before the tag does (in an attribute,
// a quoted value or before the '>'). pos ends past the tag.
std::string CharsetOfMetaTag(std::string_view text, std::size_t& pos) {
    // Only the first attribute of each name counts, as the seen flags record; needPragma marks a
    // label taken from content, which is valid only beside http-equiv="content-type".
    bool seenHttpEquiv = false;
    bool seenContent = false;
    bool seenCharset = false;
    bool gotPragma = false;
    bool needPragma = false;
    bool decided = false;
    std::string label;
    bool closed = false;
    while (std::optional<TAttribute> attribute = NextAttribute(text, pos, closed)) {
        if (attribute->Name == "http-equiv" && !seenHttpEquiv) {
            seenHttpEquiv = true;
            // The whole value, blanks included, must name the pragma.
            gotPragma = AsciiLower(attribute->Value) == "content-type";
        } else if (attribute->Name == "content" && !seenContent) {
            seenContent = true;
            // A content attribute is read only when no charset attribute came before it; a charset
            // attribute that comes after it replaces its label, so the charset attribute always
            // wins.
            if (!decided) {
                label = CharsetInContent(attribute->Value);
                if (!label.empty()) {
                    decided = true;
                    needPragma = true;
                }
            }
        } else if (attribute->Name == "charset" && !seenCharset) {
            seenCharset = true;
            // An empty charset value still decides; CanonicalCharsetName then finds no name and
            // the tag declares nothing.
            label = attribute->Value;
            decided = true;
            needPragma = false;
        }
    }
    // A tag that the prescan text cuts short declares nothing, even when its charset attribute was
    // read in full.
    if (!closed || !decided || (needPragma && !gotPragma)) {
        return {};
    }
    std::string name = CanonicalCharsetName(label);
    // A meta tag read byte by byte as ASCII cannot belong to a UTF-16 page, so a declared UTF-16
    // is read as UTF-8.
    return name.starts_with("UTF-16") ? std::string("UTF-8") : name;
}

}  // namespace

// Trims blanks, lowers ASCII letters and looks the label up by binary search; only an exact match
// counts. " Latin1 " becomes "latin1" and gives "windows-1252"; an empty or unknown label gives an
// empty string.
std::string CanonicalCharsetName(std::string_view label) {
    const std::string lower = AsciiLower(Trimmed(label));
    const auto* end = std::end(Labels);
    const auto* found = std::lower_bound(
        std::begin(Labels), end, lower,
        [](const TLabel& entry, const std::string& key) { return entry.Label < key; });
    return found != end && found->Label == lower ? std::string(found->Name) : std::string();
}

// Parameters start after the first ';'; without one there is no charset.
std::string CharsetParameterOf(std::string_view contentType) {
    std::size_t pos = contentType.find(';');
    while (pos != std::string_view::npos && pos < contentType.size()) {
        ++pos;
        // A parameter's name ends at its '=' or, for a parameter without a value, at the next ';'.
        const std::size_t equals = contentType.find_first_of("=;", pos);
        // A last parameter with neither '=' nor ';' after it ends the search.
        if (equals == std::string_view::npos) {
            return {};
        }
        const std::string name = AsciiLower(Trimmed(contentType.substr(pos, equals - pos)));
        // A parameter without a value, as in "text/html; foo; charset=utf-8", is passed over.
        if (contentType[equals] == ';') {
            pos = equals;
            continue;
        }
        pos = equals + 1;
        while (pos < contentType.size() && IsBlank(contentType[pos])) {
            ++pos;
        }
        std::string value;
        // A quoted value may escape characters with a backslash: "\"utf\\-8\"" gives utf-8. With
        // no closing quote the value runs to the end.
        if (pos < contentType.size() && contentType[pos] == '"') {
            ++pos;
            while (pos < contentType.size() && contentType[pos] != '"') {
                if (contentType[pos] == '\\' && pos + 1 < contentType.size()) {
                    ++pos;
                }
                value += contentType[pos++];
            }
            // Anything between the closing quote and the next ';' is ignored; with no ';' left the
            // loop ends.
            pos = contentType.find(';', pos);
        } else {
            // end may be npos, and substr then takes the rest of the header.
            const std::size_t end = contentType.find(';', pos);
            value = std::string(Trimmed(contentType.substr(pos, end - pos)));
            // Some servers quote with single quotes.
            if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
                value = value.substr(1, value.size() - 2);
            }
            pos = end;
        }
        // The first charset parameter decides even when its label is unknown; an empty result is
        // returned and any later charset parameter is not looked at.
        if (name == "charset") {
            return CanonicalCharsetName(value);
        }
    }
    return {};
}

std::string MetaCharsetOf(std::string_view body) {
    // Only the first 1024 bytes are scanned; a meta tag that crosses that boundary declares
    // nothing.
    const std::string_view text = body.substr(0, PrescanLength);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != '<') {
            ++pos;
            continue;
        }
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            // The search for "-->" starts inside "<!--", so "<!-->" closes at once; a comment with
            // no end stops the prescan.
            const std::size_t end = text.find("-->", pos + 2);
            if (end == std::string_view::npos) {
                return {};
            }
            pos = end + 3;
        } else if (StartsWithIgnoringAsciiCase(rest, "<meta") && rest.size() > 5 &&
                   (IsBlank(rest[5]) || rest[5] == '/')) {
            // Attributes are read from just past "<meta"; CharsetOfMetaTag leaves pos past the
            // tag.
            pos += 5;
            std::string name = CharsetOfMetaTag(text, pos);
            // A meta tag that declares nothing usable does not stop the scan; a later one may
            // still decide.
            if (!name.empty()) {
                return name;
            }
        } else if (rest.size() > 1 && (std::isalpha(static_cast<unsigned char>(rest[1])) ||
                                       (rest[1] == '/' && rest.size() > 2 &&
                                        std::isalpha(static_cast<unsigned char>(rest[2]))))) {
            // Another tag: its attribute values may hold '<' or '>' and must not be read as markup.
            pos += rest[1] == '/' ? 2 : 1;
            // Skips the tag name; the attributes are then read and dropped, which steps over
            // quoted values holding '<' or '>'. A tag cut short leaves pos at the end, which ends
            // the scan.
            while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != '>') {
                ++pos;
            }
            bool closed = false;
            while (NextAttribute(text, pos, closed)) {
            }
        } else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '/' || rest[1] == '?')) {
            const std::size_t end = text.find('>', pos);
            if (end == std::string_view::npos) {
                return {};
            }
            pos = end + 1;
        } else {
            // A '<' starting no tag, as in "a < b", is ordinary text.
            ++pos;
        }
    }
    return {};
}

TPageCharset PageCharsetOf(std::string_view contentType, std::string_view body,
                           std::string_view defaultCharset) {
    // The header wins over everything in the body, a byte order mark included.
    if (std::string name = CharsetParameterOf(contentType); !name.empty()) {
        return {std::move(name), TCharsetSource::ContentType};
    }
    if (body.starts_with("\xEF\xBB\xBF")) {
        return {"UTF-8", TCharsetSource::ByteOrderMark};
    }
    if (body.starts_with("\xFE\xFF")) {
        return {"UTF-16BE", TCharsetSource::ByteOrderMark};
    }
    if (body.starts_with("\xFF\xFE")) {
        return {"UTF-16LE", TCharsetSource::ByteOrderMark};
    }
    if (std::string name = MetaCharsetOf(body); !name.empty()) {
        return {std::move(name), TCharsetSource::MetaTag};
    }
    // An all-ASCII body, an empty one included, skips detection and takes the default.
    const bool ascii = std::all_of(body.begin(), body.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        // A body that IsUtf8 accepts is named UTF-8 without running the detector.
        if (IsUtf8(body)) {
            return {"UTF-8", TCharsetSource::Detection};
        }
        if (std::string name = DetectedCharset(body); !name.empty()) {
            return {std::move(name), TCharsetSource::Detection};
        }
    }
    // The default goes through the label table too; an empty or unknown default gives
    // windows-1252.
    std::string name = CanonicalCharsetName(defaultCharset);
    return {name.empty() ? std::string("windows-1252") : std::move(name), TCharsetSource::Default};
}
