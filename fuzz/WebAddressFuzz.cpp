#include "crawler/WebAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A parsed address's serialisation parses back to itself, and its canonical form is its own
// canonical form: the keys a crawl derives from addresses never drift.
void CheckStable(const TWebAddress& address) {
    const std::string href = address.Href();
    TWebAddress again;
    if (ParseWebAddress(href, nullptr, again) != TWebParse::Parsed || again.Href() != href) {
        std::abort();
    }
    const std::string canonical = CanonicalForm(address);
    const std::optional<std::string> reparsed = CanonicalAddress(canonical);
    if (!reparsed || *reparsed != canonical) {
        std::abort();
    }
    for (const char c : canonical) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '"' || c == '<' || c == '>' || c == '#') {
            std::abort();
        }
    }
}

}  // namespace

// Parses the input on its own, and its second half relative to its first half parsed as a base.
// Aborts rather than asserts so that the checks survive NDEBUG builds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TWebAddress address;
    if (ParseWebAddress(input, nullptr, address) == TWebParse::Parsed) {
        CheckStable(address);
    }
    const std::size_t half = size / 2;
    TWebAddress base;
    if (ParseWebAddress(input.substr(0, half), nullptr, base) == TWebParse::Parsed) {
        TWebAddress relative;
        if (ParseWebAddress(input.substr(half), &base, relative) == TWebParse::Parsed) {
            CheckStable(relative);
        }
    }
    return 0;
}
