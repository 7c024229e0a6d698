#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decoding page bodies to UTF-8 for matching, context and the results page.
//
// Decoding uses glibc's iconv: it is part of the C library every build already has, and it covers
// every charset web pages are written in; ICU would add a large dependency for the same result.
// UTF-8 and windows-1252 are decoded here without iconv, the first because it is only checked,
// the second so that the fallback for an unknown charset cannot itself fail.

// The text of body, in charset, as UTF-8. charset is a label as CanonicalCharsetName reads it; an
// unknown label decodes as windows-1252. Never fails: each invalid or truncated sequence becomes
// U+FFFD and decoding goes on after it. A byte order mark of charset at the start is dropped.
// UTF-8 input is checked, not converted: each maximal invalid part becomes one U+FFFD. The
// output is at most three bytes per input byte (plus a few for a stateful charset's end).
// Thread-safe: each call has a converter of its own while it runs.
std::string DecodedToUtf8(std::string_view body, const std::string& charset);

// True when bytes are valid UTF-8. Plain ASCII is valid UTF-8. One incomplete sequence at the very
// end (a body cut short by the fetch's size limit) is allowed after at least one complete
// sequence above ASCII.
bool IsUtf8(std::string_view bytes);

// The outcome of reading one UTF-8 sequence (Utf8StepAt).
struct TUtf8Step {
    std::size_t Length = 0;  // bytes read: the whole sequence, or its maximal invalid part
    bool Valid = false;
    bool Truncated = false;  // invalid only because the bytes end inside the sequence
};

// Reads the sequence starting at bytes[pos], a byte above 0x7F, by the rules of Unicode's table of
// well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. Pure.
TUtf8Step Utf8StepAt(std::string_view bytes, std::size_t pos);

// True when bytes are valid UTF-8 to their end, no sequence cut short. Plain ASCII is valid.
bool IsStrictUtf8(std::string_view bytes);

// bytes with every byte of each invalid or truncated sequence replaced by the control character
// SUB (0x1A): valid UTF-8 in which every valid character stands at the same offset as in bytes.
std::string SameLengthUtf8(std::string_view bytes);
