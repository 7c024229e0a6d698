#include "crawler/LinkExtractor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// Runs the body pass (compact, mark, close areas, scan) and the head pass over the input as a
// page. Besides crashes and sanitizer reports it checks contracts that hold for every page; it
// aborts rather than asserts so that the checks survive NDEBUG builds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);

    std::string text = CompactText(body, /*quotesToSpaces=*/false, /*newlineToSpace=*/false);
    if (MarkTags(text)) {
        CloseOpenAreas(text);
        int areaCounter = 0;
        ScanMarkedText(
            text, areaCounter, [] { return false; },
            [](const std::string& value, int countArea, int mark) {
                if (mark != MarkHref && mark != MarkValue && mark != MarkSrc && mark != MarkBase) {
                    std::abort();
                }
                // No pattern writes a counted area start, so no value is inside a counted area.
                if (countArea != 0) {
                    std::abort();
                }
                // A character reference may stand for a control byte ("&#1;"), which the
                // address rules then escape; a NUL never comes out of a value.
                if (value.find('\0') != std::string::npos) {
                    std::abort();
                }
            });
        if (areaCounter < 0) {
            std::abort();
        }
    }

    ParseHead(body, [](const THeadTag& tag) {
        if (tag.TagType.size() > 5) {
            std::abort();
        }
        for (const auto& [name, value] : tag.Attributes) {
            for (const char c : name) {
                if (c >= 'a' && c <= 'z') {
                    std::abort();
                }
            }
        }
        RefreshTargetOf(tag);
    });
    return 0;
}
