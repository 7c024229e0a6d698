#include "crawler/RobotsRules.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzSupport.h"

// A robots.txt from a hostile server: parsing never fails, its own file stays allowed, the delay
// stays within its bound, and every answer is the same when asked twice.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first line, when there is one, is the path asked about; the rest is the file.
    const std::size_t newline = input.find('\n');
    const std::string_view path =
        newline == std::string_view::npos ? std::string_view("/") : input.substr(0, newline);
    const std::string_view body =
        newline == std::string_view::npos ? input : input.substr(newline + 1);

    const TRobotsRules rules = TRobotsRules::Parse(body, "Mozilla/5.0 (compatible; Sitewend/1.0)");
    Check(rules.Allows("/robots.txt"));
    Check(rules.CrawlDelay() >= 0 && rules.CrawlDelay() <= TRobotsRules::MaxCrawlDelaySeconds);
    const bool allowed = rules.Allows(path);
    Check(rules.Allows(path) == allowed);
    for (const int status : {0, 200, 404, 503}) {
        const TRobotsRules answered = TRobotsRules::FromResponse(status, body, "sitewend");
        Check(answered.Allows("/robots.txt"));
    }
    return 0;
}
