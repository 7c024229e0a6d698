#include "crawler/CrackUrl.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Splits the input as an address, then combines its first half (as base) with its second half
// (as link). Besides crashes and sanitizer reports it checks contracts that hold for every input;
// it aborts rather than asserts so that the checks survive NDEBUG builds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    TCrackUrl url;
    const bool valid = url.Crack(input);
    if (url.Url != input || url.DirPath.empty() || url.DirPath.front() != '/' ||
        url.Valid != valid) {
        std::abort();
    }
    if (valid) {
        url.BaseAddress();
    }

    const std::size_t half = size / 2;
    std::string address;
    const bool combined = Combine(input.substr(0, half), input.substr(half), address);
    if (address.size() > MaxCombinedLength || (!combined && !address.empty())) {
        std::abort();
    }
    return 0;
}
