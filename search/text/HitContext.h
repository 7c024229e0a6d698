#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bytes of one context word, of one run of white space and marks, of the part of the hit's own
// word beyond the hit and of the marks attached to the farthest word, shown at most.
inline constexpr std::size_t MaxContextRunBytes = 64;

// What stands where a word or run was cut short, on the results page, in --show and in the --json
// texts alike.
inline constexpr std::string_view CutMark = "...";

// The part of a page's text shown around one hit (or one substring of a hit) on the results page
// and by the command line. The text is read as UTF-8 characters, each a word character, white
// space or a mark (WordBreak.h); a word is a run of word characters that joiners such as the '.'
// of "asyncio.gather" or the ',' of "1,000" do not break (InsideWordAt).
//
// After the hit it shows: the rest of the word the hit ends inside; then up to the given number
// of words, each with the white space and marks before it as they stand; then the marks attached
// to the last character shown, up to the next white space (the "," of "ANALYZE," and the ")" of
// "(WAL)"), unless that character is white space. White space beyond the farthest word is not
// shown, so "..." joined with one blank reads like the page. Before the hit it shows the mirror
// image ("(" of "(WAL"). In "Use VACUUM, ANALYZE (WAL) here." the hit "ANALYZE" has "VACUUM, "
// before it and " (WAL)" after it with one word on each side, nothing with none.
//
// No word, run of white space and marks, part of the hit's own word or run of attached marks is
// shown with more than MaxContextRunBytes bytes: a longer one is shown only in its bytes nearest
// the hit, never split inside a UTF-8 sequence, and ends the context on that side (Cut*). So a
// context holds at most 2 × MaxContextRunBytes × (words + 1) bytes on each side, and finding it
// reads only a few characters more.
struct THitContext {
    std::size_t Start = 0;    // first byte shown; at most the hit's start
    std::size_t End = 0;      // one past the last byte shown; at least the hit's end
    bool MoreBefore = false;  // the text goes on before Start (shown as "... ")
    bool MoreAfter = false;   // the text goes on after End (shown as " ...")
    // Start (End) cuts a word or run short: the run goes on before Start (after End).
    // Implies MoreBefore (MoreAfter); shown as CutMark joined to the text, with no blank.
    bool CutBefore = false;
    bool CutAfter = false;

    bool operator==(const THitContext&) const = default;
};

// The context of text[start, end) with wordsBefore and wordsAfter whole words; a negative count
// shows nothing beyond the hit on that side, zero the rest of the hit's own word and its attached
// marks. An empty hit has an own word only when it stands inside one (InsideWordAt). Requires
// start <= end <= text.size(). Pure and thread-safe.
THitContext HitContextOf(std::string_view text, std::size_t start, std::size_t end, int wordsBefore,
                         int wordsAfter);

// The context text before the hit, text[context.Start, hitStart), preceded by CutMark when
// context.CutBefore. Requires context to be HitContextOf(text, hitStart, ...).
std::string ContextTextBefore(std::string_view text, std::size_t hitStart,
                              const THitContext& context);

// The context text after the hit, text[hitEnd, context.End), followed by CutMark when
// context.CutAfter. Requires context to be HitContextOf(text, ..., hitEnd, ...).
std::string ContextTextAfter(std::string_view text, std::size_t hitEnd, const THitContext& context);
