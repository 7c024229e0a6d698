#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// The marks MarkTags writes into a page text: one control byte in place of the last byte of a
// recognised tag or attribute pattern.
enum TMark : char {
    MarkHref = 4,
    MarkValue = 5,
    MarkSrc = 6,
    MarkBase = 7,
    // The first argument of a script's openWin(...) call; reported as MarkHref.
    MarkScriptCall = 8,
    MarkAreaStart = 14,
    MarkCountedAreaStart = 15,
    MarkAreaEnd = 16
};

// The tag code of a link that no attribute introduced (a robots.txt page's own address).
inline constexpr int TagCodeNone = 32;

// A copy of text without control bytes (a line feed becomes a space with newlineToSpace; CR and
// tab always vanish), with '"', '\'' and ',' as spaces when quotesToSpaces, and without a space
// that follows '=' or that precedes a space or '=' of the input.
std::string CompactText(std::string_view text, bool quotesToSpaces, bool newlineToSpace);

// Writes the marks of the fourteen patterns into text. The patterns are matched on an ASCII
// capitals copy in which '"', '\'' and ',' read as a space (text keeps its quotes; a mark may
// replace one), so a mark never hides a byte from another pattern. Returns whether it marked
// anything.
bool MarkTags(std::string& text);

// Closes every area start that follows an open one, by turning the byte just before it into an
// area end (not for an area start at position 1 or 2).
void CloseOpenAreas(std::string& text);

// The longest value ScanMarkedText hands on; a longer one is dropped, so a hostile page cannot
// make one link as large as itself.
inline constexpr std::size_t MaxLinkValueLength = 64 * 1024;

// Walks a marked text and hands every accepted link value to onValue(value, countArea, mark), in
// text order, with its character references decoded as in an attribute. After a mark (a byte up to
// 12) and its leading spaces, a value opened by '"' or '\'' runs to the next same quote (spaces and
// '>' included); any other value ends at a space, '>', '"' or '\''. A value is dropped when an area
// or attribute mark or the end of text comes first, or when it is longer than MaxLinkValueLength.
// An attribute's value is an address and is read whole, parentheses, brackets and '+' included,
// up to a '<' or '>' in it; a value whose scheme is javascript is script and is dropped. The value
// after a MarkScriptCall is a script's argument: it ends at its first space, quote, comma or ')'
// and is handed on as MarkHref. areaCounter is incremented at every area start and never reset by
// the scan. stopping is asked before the first byte and after every value handed on, where a stop
// asked for by onValue ends the walk; the walk ends as soon as it returns true.
void ScanMarkedText(
    const std::string& text, int& areaCounter, const std::function<bool()>& stopping,
    const std::function<void(const std::string& value, int countArea, int mark)>& onValue);

// One tag of a page head: its type (the first four capitals, e.g. "META", or "TITLE") and up to
// three attributes.
struct THeadTag {
    std::string TagType;
    // Names in capitals, without quotes; values without '"' and '=', in capitals where they stand
    // outside double quotes (what the meta-tag event reports).
    std::array<std::pair<std::string, std::string>, 3> Attributes;
    // The value of the attribute in the same slot as written: case kept, without its '"', with
    // every '=' after the one that opened it. Empty for the title.
    std::array<std::string, 3> WrittenValues;
    // The tag's text ended inside a value: the tag is reported (OnMetaTag).
    bool Complete = false;
};

// Parses one head tag: tag as written and its capitals form, both without '<' and '>'.
THeadTag ParseHeadTag(std::string_view tag, std::string_view capitals);

// Reads the head of body (between the first "<HEAD>" and "</HEAD>", any case): hands the title
// (TagType and first attribute name "TITLE", Complete) and then every head tag whose name has four
// letters to onTag, in text order. Nothing when either marker is missing.
void ParseHead(std::string_view body, const std::function<void(const THeadTag& tag)>& onTag);

// The target of a refresh as written (never changed in case), or empty when tag is no refresh or
// names no target (a page that refreshes itself). A refresh has, in any slot and order, attributes
// HTTP-EQUIV of value REFRESH (any case) and CONTENT (the first attribute of each name counts),
// and CONTENT's written value read by the HTML refresh rules: a delay of digits and '.' that
// ends at a space, ';', ',' or the end; an optional ';' or ','; an optional "url=" (any case,
// spaces around '='); then the target, which runs to the next same quote when it opens with '"'
// or '\'', else to the end less trailing spaces.
std::string RefreshTargetOf(const THeadTag& tag);
