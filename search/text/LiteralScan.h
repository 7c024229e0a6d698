#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Looks for one fixed byte string (the needle) in texts at memory speed: memchr for the needle's
// rarest byte in ordinary text and HTML, then a comparison around each place found. Should that
// byte turn out to be common in a text, the rest of that text is searched by a method linear in
// its length, so that no text costs more than a few passes over it. Bytes are compared exactly (no
// letter case folding); zero bytes count like any other. Immutable after construction: one scan
// may be used by several threads at once.
class TLiteralScan {
  public:
    // needle must not be empty.
    explicit TLiteralScan(std::string_view needle);

    const std::string& Needle() const { return NeedleText; }

    // Whether text holds the needle.
    bool FoundIn(std::string_view text) const;

  private:
    std::string NeedleText;
    std::size_t AnchorAt = 0;  // index of the needle byte that memchr looks for
};

// Looks for an ASCII needle in texts with ASCII letters in either case ("Kestrel" finds "kESTREL"),
// at memory speed: sixteen places at a time by the needle's first and last bytes where the
// processor has SSE2, else memchr for both cases of the needle's rarest byte, then a comparison
// around each place found, falling back to a method linear in the text's length as TLiteralScan
// does.
// Bytes >= 0x80 in a text never match. Immutable after construction: one scan may be used by
// several threads at once.
class TAsciiCaselessScan {
  public:
    // needle must not be empty and must be ASCII.
    explicit TAsciiCaselessScan(std::string_view needle);

    // Whether text holds the needle, letters in either case.
    bool FoundIn(std::string_view text) const;
    // Where the needle first starts in text, letters in either case; npos when nowhere.
    std::size_t FindIn(std::string_view text) const;
    // The needle in small letters.
    const std::string& Needle() const { return Lower; }

  private:
    // Whether the needle, in either case, starts at start (with room for it).
    bool MatchesLowerAt(const char* start) const;

    std::string Lower;  // the needle in lower case
    std::size_t AnchorAt = 0;
};
