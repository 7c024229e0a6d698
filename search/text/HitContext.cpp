#include "search/text/HitContext.h"

#include "search/text/WordBreak.h"

namespace {

// A walk outwards from one edge of a hit, over whole characters, that shows what it passes.
class TContextWalk {
  public:
    TContextWalk(std::string_view text, std::size_t from, bool forward)
        : Text(text), Forward(forward), Pos(from) {}

    std::size_t Position() const { return Pos; }
    bool Cut() const { return CutShort; }

    // The context of the given number of words beyond the hit, as the header states it.
    void ShowWords(int words) {
        if (words < 0) {
            return;
        }
        // The rest of the word the hit's edge stands in.
        Run = Pos;
        while (InsideWordAt(Text, Pos)) {
            if (!Take()) {
                return;
            }
        }
        for (int shown = 0; shown < words; ++shown) {
            // The white space and marks before the next word; not shown without one.
            const std::size_t gap = Pos;
            Run = Pos;
            while (!AtEnd() && !Next().IsWord()) {
                if (!Take()) {
                    return;
                }
            }
            if (AtEnd()) {
                Pos = gap;
                break;
            }
            Run = Pos;
            if (!Take()) {
                return;
            }
            while (InsideWordAt(Text, Pos)) {
                if (!Take()) {
                    return;
                }
            }
        }
        // The marks attached to the last character shown, up to the next white space.
        if (AtStart() || Last().Class == TCharacterClass::Space) {
            return;
        }
        Run = Pos;
        while (!AtEnd() && Next().Class == TCharacterClass::Mark) {
            if (!Take()) {
                return;
            }
        }
    }

  private:
    std::string_view Text;
    bool Forward;
    std::size_t Pos;
    std::size_t Run = 0;  // where the run being passed starts
    bool CutShort = false;

    bool AtEnd() const { return Forward ? Pos == Text.size() : Pos == 0; }
    // Nothing stands on the hit's side of the walk's position.
    bool AtStart() const { return Forward ? Pos == 0 : Pos == Text.size(); }
    TCharacter Next() const {
        return Forward ? CharacterAt(Text, Pos) : CharacterBefore(Text, Pos);
    }
    TCharacter Last() const {
        return Forward ? CharacterBefore(Text, Pos) : CharacterAt(Text, Pos);
    }

    // Passes the next character; when that would make the run longer than MaxContextRunBytes,
    // stops before it and marks the cut.
    bool Take() {
        const std::size_t length = Next().Length;
        const std::size_t shown = Forward ? Pos - Run : Run - Pos;
        if (shown + length > MaxContextRunBytes) {
            CutShort = true;
            return false;
        }
        Pos = Forward ? Pos + length : Pos - length;
        return true;
    }
};

}  // namespace

THitContext HitContextOf(std::string_view text, std::size_t start, std::size_t end, int wordsBefore,
                         int wordsAfter) {
    TContextWalk before(text, start, false);
    before.ShowWords(wordsBefore);
    TContextWalk after(text, end, true);
    after.ShowWords(wordsAfter);

    THitContext context;
    context.Start = before.Position();
    context.End = after.Position();
    context.CutBefore = before.Cut();
    context.CutAfter = after.Cut();
    context.MoreBefore = context.Start > 0;
    context.MoreAfter = context.End < text.size();
    return context;
}

std::string ContextTextBefore(std::string_view text, std::size_t hitStart,
                              const THitContext& context) {
    std::string shown(context.CutBefore ? CutMark : std::string_view());
    shown.append(text.substr(context.Start, hitStart - context.Start));
    return shown;
}

std::string ContextTextAfter(std::string_view text, std::size_t hitEnd,
                             const THitContext& context) {
    std::string shown(text.substr(hitEnd, context.End - hitEnd));
    if (context.CutAfter) {
        shown.append(CutMark);
    }
    return shown;
}
