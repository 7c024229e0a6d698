#include "search/text/SearchText.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/HtmlCharRefs.h"
#include "fuzz/FuzzSupport.h"

// Splits the input into a query (its first line) and a page (the rest), and checks the searched
// text of the page (tag stripping, entity decoding, the escaping of the results page) and a plain
// and a regular-expression search for the query over the page as it is and as it is searched with
// tags stripped. Besides crashes and sanitizer reports it checks contracts that hold for every
// input; it aborts rather than asserts so that the checks survive NDEBUG builds.

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view lowerPrefix) {
    if (text.size() < lowerPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
        if (LowerAscii(text[i]) != lowerPrefix[i]) {
            return false;
        }
    }
    return true;
}

// ---- The searched text, rebuilt from the rules PreparePageText states ----

struct TEntity {
    std::string_view Name;  // after '&', ';' included
    std::string_view Text;
};

constexpr std::array<TEntity, 15> Entities{{
    {"lt;", "<"},
    {"gt;", ">"},
    {"amp;", "&"},
    {"nbsp;", " "},
    {"quot;", "\""},
    {"copy;", "[Copyright]"},
    {"reg;", "[Registered]"},
    {"trade;", "[Trademark]"},
    {"#60;", "<"},
    {"#62;", ">"},
    {"#38;", "&"},
    {"#34;", "\""},
    {"#169;", "[Copyright]"},
    {"#174;", "[Registered]"},
    {"#153;", "[Trademark]"},
}};

// The longest replacement against the shortest text it replaces ("&reg;", 5 bytes, becomes 12):
// the searched text is at most this many times as long as the page.
constexpr std::size_t GrowthNumerator = 12;
constexpr std::size_t GrowthDenominator = 5;

bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// page with what the rules leave open taken out: quotes become '.', so that a tag ends at its
// first '>', and so does every '!' and '?' (no comments, doctypes or processing instructions).
std::string Tidied(std::string_view page) {
    std::string tidy(page);
    for (char& c : tidy) {
        if (c == '"' || c == '\'' || c == '!' || c == '?') {
            c = '.';
        }
    }
    return tidy;
}

// The tag whose '<' is at page[at] in a tidied page: its name in small letters, whether it is
// an end tag, and one past its '>' (the page's end when it has none). Empty name: no tag.
struct TModelTag {
    std::string Name;
    bool End = false;
    std::size_t After = 0;
};

TModelTag ModelTagAt(std::string_view page, std::size_t at) {
    TModelTag tag;
    std::size_t p = at + 1;
    if (p < page.size() && page[p] == '/') {
        tag.End = true;
        ++p;
    }
    if (p >= page.size() || !IsLetter(page[p])) {
        return tag;
    }
    while (p < page.size() && !IsHtmlSpace(page[p]) && page[p] != '/' && page[p] != '>') {
        tag.Name += LowerAscii(page[p++]);
    }
    const std::size_t close = page.find('>', p);
    tag.After = close == std::string_view::npos ? page.size() : close + 1;
    return tag;
}

// The searched text of a tidied page, one rule at a time: the words a reader sees, one blank
// between each two.
std::string ExpectedSearchedText(std::string_view page) {
    std::string out;
    bool pending = false;  // a blank is owed before the next word
    const auto add = [&](std::string_view text) {
        if (pending && !out.empty()) {
            out += ' ';
        }
        pending = false;
        out += text;
    };
    // Text of an element, rawText when '<' is a character there.
    const auto addText = [&](std::string_view text) {
        for (std::size_t p = 0; p < text.size();) {
            const char c = text[p];
            if (IsHtmlSpace(c)) {
                pending = true;
                ++p;
            } else if (c == '\0') {
                ++p;
            } else if (c == '&') {
                const TEntity* entity = nullptr;
                for (const TEntity& candidate : Entities) {
                    if (StartsWithIgnoringCase(text.substr(p + 1), candidate.Name)) {
                        entity = &candidate;
                        break;
                    }
                }
                std::string decoded;
                const std::size_t used =
                    entity != nullptr ? entity->Name.size() : DecodeCharRefAt(text, p + 1, decoded);
                if (entity != nullptr) {
                    decoded = entity->Text;
                }
                if (used == 0) {
                    add("&");
                    ++p;
                    continue;
                }
                p += 1 + used;
                if (decoded == " " || decoded == "\xC2\xA0" ||
                    (decoded.size() == 1 && IsHtmlSpace(decoded[0]))) {
                    pending = true;
                } else {
                    add(decoded);
                }
            } else {
                add(text.substr(p, 1));
                ++p;
            }
        }
    };
    // Where the first end tag of name at or after from starts; page.size() when none.
    const auto endTagOf = [&](std::string_view name, std::size_t from) {
        for (std::size_t at = page.find("</", from); at != std::string_view::npos;
             at = page.find("</", at + 1)) {
            const TModelTag tag = ModelTagAt(page, at);
            if (tag.End && tag.Name == name) {
                return at;
            }
        }
        return page.size();
    };
    std::size_t p = 0;
    while (p < page.size()) {
        const std::size_t open = std::min(page.find('<', p), page.size());
        addText(page.substr(p, open - p));
        if (open == page.size()) {
            break;
        }
        const TModelTag tag = ModelTagAt(page, open);
        if (tag.Name.empty()) {
            if (open + 2 < page.size() && page[open + 1] == '/') {
                // "</" and no letter: not text, up to the next '>'.
                const std::size_t close = page.find('>', open);
                p = close == std::string_view::npos ? page.size() : close + 1;
            } else if (open + 2 == page.size() && page[open + 1] == '/') {
                addText("</");
                p = page.size();
            } else {
                add("<");
                p = open + 1;
            }
            continue;
        }
        const THtmlElementKind kind = HtmlElementKindOf(tag.Name);
        p = tag.After;
        if (tag.End) {
            pending = pending || SeparatesWords(kind);
            continue;
        }
        switch (kind) {
            case THtmlElementKind::Inline:
                break;
            case THtmlElementKind::Block:
                pending = true;
                break;
            case THtmlElementKind::HiddenRawText: {
                const std::size_t end = endTagOf(tag.Name, p);
                p = end == page.size() ? end : ModelTagAt(page, end).After;
                break;
            }
            case THtmlElementKind::HiddenMarkup: {
                int depth = 1;
                std::size_t at = p;
                for (; depth > 0; ++at) {
                    at = page.find('<', at);
                    if (at == std::string_view::npos) {
                        break;
                    }
                    const TModelTag inner = ModelTagAt(page, at);
                    if (inner.Name == tag.Name) {
                        depth += inner.End ? -1 : 1;
                        if (depth == 0) {
                            p = inner.After;
                        }
                    }
                }
                if (depth > 0) {
                    p = page.size();
                }
                break;
            }
            case THtmlElementKind::SeparateRawText: {
                const std::size_t end = endTagOf(tag.Name, p);
                pending = true;
                addText(page.substr(p, end - p));
                pending = true;
                p = end == page.size() ? end : ModelTagAt(page, end).After;
                break;
            }
        }
    }
    return out;
}

void CheckSearchedText(std::string_view page) {
    const std::string text = PreparePageText(page);
    Check(text.size() * GrowthDenominator <= page.size() * GrowthNumerator);
    // Words and single blanks between them, nothing else of white space.
    Check(text.find_first_of(std::string_view("\t\n\f\r\0", 5)) == std::string::npos);
    Check(text.find("  ") == std::string::npos);
    Check(text.empty() || (text.front() != ' ' && text.back() != ' '));

    const std::string tidy = Tidied(page);
    Check(PreparePageText(tidy) == ExpectedSearchedText(tidy));

    std::string encoded;
    for (const char c : page) {
        switch (c) {
            case ' ':
                encoded += "&nbsp;";
                break;
            case '"':
                encoded += "&quot;";
                break;
            case '<':
                encoded += "&lt;";
                break;
            case '>':
                encoded += "&gt;";
                break;
            default:
                encoded += c;
        }
    }
    Check(EncodeHtmlText(page) == encoded);
}

// ---- The search ----

struct THit {
    int Result = 0;
    std::vector<std::ptrdiff_t> Offsets;

    bool operator==(const THit&) const = default;
};

struct TWalk {
    std::vector<THit> Hits;
    std::vector<std::string> Messages;
};

bool IsMatchErrorMessage(std::string_view message) {
    if (message.starts_with(ConstantText("REGEXP_LIMIT"))) {
        return true;
    }
    const std::string prefix = ConstantText("REGEXP_FERROR") + "-";
    if (!message.starts_with(prefix) || message.size() == prefix.size()) {
        return false;
    }
    return message.substr(prefix.size()).find_first_not_of("0123456789") == std::string::npos;
}

TWalk Walk(TPageMatcher& matcher, std::string_view text) {
    TWalk walk;
    const std::size_t count = ForEachHit(
        matcher, text, "page", ConstantText,
        [&walk](const std::string& line) { walk.Messages.push_back(line); },
        [&walk](int result, const std::vector<std::ptrdiff_t>& offsets) {
            walk.Hits.push_back({result, offsets});
        });
    Check(count == walk.Hits.size() && count <= MaxHitsPerPage);
    Check(walk.Messages.size() <= 1);
    for (const std::string& message : walk.Messages) {
        Check(IsMatchErrorMessage(message) || message == ConstantText("HITS_LIMIT") + "page");
    }

    const auto size = static_cast<std::ptrdiff_t>(text.size());
    const auto pairs = static_cast<std::size_t>(matcher.CaptureCount()) + 1;
    std::ptrdiff_t previousStart = -1;
    for (const THit& hit : walk.Hits) {
        Check(hit.Result >= 1 && static_cast<std::size_t>(hit.Result) <= pairs);
        Check(hit.Offsets.size() == 2 * pairs);
        Check(0 <= hit.Offsets[0] && hit.Offsets[0] <= hit.Offsets[1] && hit.Offsets[1] <= size);
        // In text order, and never the same hit twice.
        Check(hit.Offsets[0] > previousStart);
        previousStart = hit.Offsets[0];
        for (std::size_t k = 1; k < pairs; ++k) {
            const std::ptrdiff_t start = hit.Offsets[2 * k];
            const std::ptrdiff_t end = hit.Offsets[2 * k + 1];
            if (k >= static_cast<std::size_t>(hit.Result) || start == -1) {
                Check(start == -1 && end == -1);
            } else {
                Check(0 <= start && start <= end && end <= size);
            }
        }
    }
    return walk;
}

bool Reported(const TWalk& walk) {
    return !walk.Messages.empty();
}

// The hits as ForEachHit documents its walk, found with ExecPattern alone and searching on up to
// and including the end of text; nullopt when a run ends with an error.
std::optional<std::vector<THit>> DocumentedHits(TPageMatcher& matcher, std::string_view text) {
    const auto size = static_cast<std::ptrdiff_t>(text.size());
    std::vector<THit> hits;
    std::ptrdiff_t offset = 0;
    while (offset <= size && hits.size() <= MaxHitsPerPage) {
        const int result = matcher.ExecPattern(text, static_cast<std::size_t>(offset));
        if (result == -1) {
            break;
        }
        if (result < 0) {
            return std::nullopt;
        }
        const std::vector<std::ptrdiff_t>& offsets = matcher.MatchVector();
        hits.push_back({result, offsets});
        std::ptrdiff_t next = offset;
        for (int k = 0; k < result; ++k) {
            const std::ptrdiff_t start = offsets[2 * k];
            const std::ptrdiff_t end = offsets[2 * k + 1];
            if (start >= 0 && start <= end && end <= size && end > next) {
                next = end;
            }
        }
        offset = next > offsets[0] ? next : offsets[0] + 1;
        // An empty hit moves the next search on to the next character.
        while (offset < size && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
            ++offset;
        }
    }
    return hits;
}

// The walk lists the documented hits, except perhaps an empty one at the very end of the text.
void CheckWalkHits(TPageMatcher& matcher, std::string_view text, const TWalk& walk) {
    const std::optional<std::vector<THit>> documented = DocumentedHits(matcher, text);
    if (Reported(walk) || !documented || documented->size() > MaxHitsPerPage) {
        return;
    }
    if (walk.Hits.size() + 1 == documented->size() &&
        documented->back().Offsets[0] == static_cast<std::ptrdiff_t>(text.size())) {
        Check(std::equal(walk.Hits.begin(), walk.Hits.end(), documented->begin()));
    } else {
        Check(walk.Hits == *documented);
    }
}

// MatchPage answers whether ExecPattern finds anything from offset 0.
void CheckMatchPage(TPageMatcher& matcher, std::string_view text) {
    std::vector<std::string> messages;
    const TMatchResult result =
        matcher.MatchPage(text, [&messages](const std::string& line) { messages.push_back(line); });
    const int exec = matcher.ExecPattern(text, 0);
    switch (result) {
        case TMatchResult::Hit:
            Check(messages.empty() && exec >= 1);
            break;
        case TMatchResult::NoHit:
            Check(messages.empty() && exec == -1);
            break;
        case TMatchResult::Error:
            Check(messages.size() == 1 && IsMatchErrorMessage(messages.front()));
            break;
        case TMatchResult::Stopped:
            // No stop flag is set here.
            Check(false);
            break;
    }
    Check(matcher.ExecPattern(text, text.size() + 1) == -24);
}

// The pieces of shown, each a word (word characters and the joiners InsideWordAt keeps between
// them, judged within shown) or a run of white space and marks: their lengths, and how many are
// words.
struct TPieces {
    std::vector<std::size_t> Lengths;
    std::size_t Words = 0;
};

TPieces PiecesOf(std::string_view shown) {
    TPieces pieces;
    bool inWord = false;
    for (std::size_t at = 0; at < shown.size();) {
        const TCharacter character = CharacterAt(shown, at);
        const bool word = character.IsWord() || InsideWordAt(shown, at);
        if (at == 0 || word != inWord || (word && !InsideWordAt(shown, at))) {
            pieces.Lengths.push_back(0);
            pieces.Words += word ? 1 : 0;
        }
        inWord = word;
        pieces.Lengths.back() += character.Length;
        at += character.Length;
    }
    return pieces;
}

// The context on one side of a hit: nothing for a negative count of words, else at most
// 2 × MaxContextRunBytes × (words + 1) bytes. When the text is UTF-8 and the hit's edge stands
// between two characters: UTF-8 itself, the rest of the hit's own word and at most that many
// words, no word or run longer than MaxContextRunBytes, and no white space at its outer edge
// unless it was cut there.
void CheckContextSide(std::string_view text, std::size_t hitEdge, std::string_view shown, int words,
                      bool forward, bool cut) {
    if (words < 0) {
        Check(shown.empty());
        return;
    }
    Check(shown.size() <= 2 * MaxContextRunBytes * (static_cast<std::size_t>(words) + 1));
    const bool onBoundary =
        hitEdge == text.size() || (static_cast<unsigned char>(text[hitEdge]) & 0xC0) != 0x80;
    if (shown.empty() || !onBoundary || !IsStrictUtf8(text)) {
        return;
    }
    Check(IsStrictUtf8(shown));
    const TPieces pieces = PiecesOf(shown);
    Check(pieces.Words <= static_cast<std::size_t>(words) + 1);
    for (const std::size_t length : pieces.Lengths) {
        Check(length <= MaxContextRunBytes);
    }
    const TCharacter outer = forward ? CharacterBefore(shown, shown.size()) : CharacterAt(shown, 0);
    Check(cut || outer.Class != TCharacterClass::Space);
}

// The context of every hit (the first few) lies around it, within the documented bounds, and its
// texts are the bytes it spans.
void CheckContexts(std::string_view text, const TWalk& walk, int wordsBefore, int wordsAfter) {
    constexpr std::size_t MaxChecked = 32;
    for (std::size_t i = 0; i < walk.Hits.size() && i < MaxChecked; ++i) {
        const auto start = static_cast<std::size_t>(walk.Hits[i].Offsets[0]);
        const auto end = static_cast<std::size_t>(walk.Hits[i].Offsets[1]);
        const THitContext context = HitContextOf(text, start, end, wordsBefore, wordsAfter);
        Check(context.Start <= start && end <= context.End && context.End <= text.size());
        CheckContextSide(text, start, text.substr(context.Start, start - context.Start),
                         wordsBefore, false, context.CutBefore);
        CheckContextSide(text, end, text.substr(end, context.End - end), wordsAfter, true,
                         context.CutAfter);
        Check(context.MoreBefore == (context.Start > 0));
        Check(context.MoreAfter == (context.End < text.size()));
        Check(!context.CutBefore || context.MoreBefore);
        Check(!context.CutAfter || context.MoreAfter);
        const std::string before = ContextTextBefore(text, start, context);
        const std::string after = ContextTextAfter(text, end, context);
        Check(before == std::string(context.CutBefore ? CutMark : "") +
                            std::string(text.substr(context.Start, start - context.Start)));
        Check(after == std::string(text.substr(end, context.End - end)) +
                           std::string(context.CutAfter ? CutMark : ""));
    }
}

// Every place the query's bytes stand in text, without overlaps, from the start on.
std::vector<std::ptrdiff_t> PlainHitStarts(std::string_view text, std::string_view query) {
    std::vector<std::ptrdiff_t> starts;
    for (std::size_t at = text.find(query); at != std::string_view::npos;
         at = text.find(query, at + query.size())) {
        starts.push_back(static_cast<std::ptrdiff_t>(at));
    }
    return starts;
}

void CheckPlainSearch(TPageMatcher& matcher, std::string_view query,
                      const std::vector<std::string_view>& texts) {
    // A query is UTF-8: one that is not is refused, as a pattern that does not compile.
    const std::optional<std::string> error = matcher.CompilePattern(query, false);
    Check(error.has_value() == !IsStrictUtf8(query));
    Check(matcher.PatternValid() == (!query.empty() && !error));
    if (!matcher.PatternValid()) {
        return;
    }
    Check(matcher.CaptureCount() == 0);
    for (const std::string_view text : texts) {
        const std::vector<std::ptrdiff_t> expected = PlainHitStarts(text, query);
        const TMatchResult result = matcher.MatchPage(text, {});
        Check(result == TMatchResult::Error ||
              result == (expected.empty() ? TMatchResult::NoHit : TMatchResult::Hit));
        const TWalk walk = Walk(matcher, text);
        if (Reported(walk)) {
            continue;
        }
        Check(walk.Hits.size() == expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            Check(walk.Hits[i].Result == 1 && walk.Hits[i].Offsets[0] == expected[i] &&
                  walk.Hits[i].Offsets[1] ==
                      expected[i] + static_cast<std::ptrdiff_t>(query.size()));
        }
        CheckContexts(text, walk, static_cast<int>(query.size() % 5) - 1,
                      static_cast<int>(text.size() % 5) - 1);
    }
}

bool IsEmptyQuoting(std::string_view query) {
    return query.size() == 4 && query[0] == '\\' && LowerAscii(query[1]) == 'q' &&
           query[2] == '\\' && LowerAscii(query[3]) == 'e';
}

// "REGEXP_ERROR" text, error offset in decimal, "), ", PCRE2's message, "!" right after it.
bool IsCompileErrorMessage(std::string_view message) {
    const std::string prefix = ConstantText("REGEXP_ERROR");
    if (!message.starts_with(prefix) || !message.ends_with("!") || message.ends_with(" !")) {
        return false;
    }
    message.remove_prefix(prefix.size());
    const std::size_t digits = message.find_first_not_of("0123456789");
    return digits > 0 && digits != std::string_view::npos && message.substr(digits, 3) == "), ";
}

void CheckRegularExpressionSearch(TPageMatcher& matcher, TPageMatcher& interpreter,
                                  std::string_view query,
                                  const std::vector<std::string_view>& texts) {
    const std::optional<std::string> error = matcher.CompilePattern(query, true);
    const std::optional<std::string> interpreterError = interpreter.CompilePattern(query, true);
    Check(error == interpreterError);
    if (error) {
        Check(IsCompileErrorMessage(*error));
    }
    const bool nothingToSearch = query.empty() || IsEmptyQuoting(query);
    Check(!nothingToSearch || !error);
    Check(matcher.PatternValid() == (!error && !nothingToSearch));
    Check(interpreter.PatternValid() == matcher.PatternValid());
    if (!matcher.PatternValid()) {
        Check(matcher.CaptureCount() == 0 && matcher.MatchVector().empty());
        Check(matcher.ExecPattern(texts.front(), 0) == -1);
        Check(matcher.MatchPage(texts.front(), {}) == TMatchResult::NoHit);
        return;
    }
    Check(matcher.CaptureCount() == interpreter.CaptureCount());
    for (const std::string_view text : texts) {
        CheckMatchPage(matcher, text);
        const TWalk walk = Walk(matcher, text);
        const TWalk interpreted = Walk(interpreter, text);
        // The JIT counts towards the match limit in its own way, so only clean walks compare.
        if (!Reported(walk) && !Reported(interpreted)) {
            Check(walk.Hits == interpreted.Hits);
        }
        CheckWalkHits(matcher, text, walk);
        CheckContexts(text, walk, static_cast<int>(query.size() % 5) - 1,
                      static_cast<int>(text.size() % 5) - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view query = input.substr(0, lineEnd);
    const std::string_view page =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    CheckSearchedText(page);

    TPageMatcher matcher(ConstantText);
    // The searched text is the page decoded to UTF-8 (by its meta tag, its bytes or the default
    // charset); a page that needs no charset is its own text.
    const std::string decoded = matcher.SearchedText(page);
    Check(IsStrictUtf8(decoded));
    Check(PageNeedsCharset(page) || decoded == page);
    matcher.StripTagsForSearch = true;
    const std::string stripped = matcher.SearchedText(page);
    Check(stripped == PreparePageText(decoded));
    const std::vector<std::string_view> texts{decoded, stripped};

    CheckPlainSearch(matcher, query, texts);
    if (matcher.PatternValid()) {
        for (const bool strip : {false, true}) {
            matcher.StripTagsForSearch = strip;
            Check(matcher.TestPage(page, {}) == matcher.MatchPage(strip ? stripped : decoded, {}));
        }
    }

    TPageMatcher interpreter(ConstantText, /*useJit=*/false);
    CheckRegularExpressionSearch(matcher, interpreter, query, texts);

    matcher.ReleasePattern();
    Check(!matcher.PatternValid() && matcher.ExecPattern(page, 0) == -1 &&
          matcher.MatchPage(page, {}) == TMatchResult::NoHit);
    return 0;
}
