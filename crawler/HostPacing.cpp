#include "crawler/HostPacing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "crawler/AsciiCase.h"
#include "crawler/CrawlTypes.h"

namespace {

// The longest interval a rate can ask for; keeps the conversion to a duration finite.
constexpr double MaxIntervalSeconds = 24 * 3600;

std::chrono::steady_clock::duration SecondsToDuration(double seconds) {
    if (!(seconds > 0)) {
        return {};
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, MaxIntervalSeconds)));
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Number of an all-digit text; values beyond limit come back as limit.
long long DigitsValue(std::string_view text, long long limit) {
    long long value = 0;
    for (const char c : text) {
        value = std::min(value * 10 + (c - '0'), limit);
    }
    return value;
}

// 1..12 for an English month abbreviation in any case, 0 for anything else.
unsigned MonthNumber(std::string_view token) {
    static constexpr std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (token.size() != 3) {
        return 0;
    }
    const std::string lower = AsciiLower(token);
    for (unsigned i = 0; i < names.size(); ++i) {
        if (lower == names[i]) {
            return i + 1;
        }
    }
    return 0;
}

// The instant an HTTP-date names, in any of its three forms; they share their pieces, only the
// order of day, month and year and the separators differ. Times are always GMT. Counted in
// seconds, which reach the year 9999; the wall clock's own unit does not.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ' || text[i] == ',' || text[i] == '-' ||
            text[i] == '\t') {
            if (i > start) {
                tokens.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    unsigned month = 0;
    std::vector<std::string_view> numbers;
    std::optional<std::string_view> clock;
    for (const std::string_view token : tokens) {
        if (token.find(':') != std::string_view::npos) {
            clock = token;
        } else if (AllDigits(token)) {
            numbers.push_back(token);
        } else if (const unsigned m = MonthNumber(token); m != 0) {
            month = m;
        }
    }
    if (month == 0 || numbers.size() != 2 || !clock || clock->size() != 8 || (*clock)[2] != ':' ||
        (*clock)[5] != ':' || !AllDigits(clock->substr(0, 2)) || !AllDigits(clock->substr(3, 2)) ||
        !AllDigits(clock->substr(6, 2)) || numbers[0].size() > 2 ||
        (numbers[1].size() != 2 && numbers[1].size() != 4)) {
        return std::nullopt;
    }
    int year = static_cast<int>(DigitsValue(numbers[1], 9999));
    if (numbers[1].size() == 2) {
        year += year < 70 ? 2000 : 1900;
    }
    const std::chrono::year_month_day date{
        std::chrono::year{year}, std::chrono::month{month},
        std::chrono::day{static_cast<unsigned>(DigitsValue(numbers[0], 99))}};
    const long long hours = DigitsValue(clock->substr(0, 2), 99);
    const long long minutes = DigitsValue(clock->substr(3, 2), 99);
    const long long seconds = DigitsValue(clock->substr(6, 2), 99);
    if (!date.ok() || hours > 23 || minutes > 59 || seconds > 60) {
        return std::nullopt;
    }
    return std::chrono::sys_days{date} + std::chrono::hours{hours} + std::chrono::minutes{minutes} +
           std::chrono::seconds{seconds};
}

}  // namespace

std::chrono::seconds RetryAfterDelay(std::string_view value,
                                     std::chrono::system_clock::time_point wallNow) {
    const std::chrono::seconds longest{MaxRetryAfterSeconds};
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    if (AllDigits(value)) {
        return std::chrono::seconds{DigitsValue(value, MaxRetryAfterSeconds)};
    }
    const auto date = ParseHttpDate(value);
    if (!date) {
        return DefaultRetryAfter;
    }
    // Counted in whole seconds: the clock's own unit cannot reach a date centuries ahead. A date
    // a fraction of a second ahead still waits its second (rounded up).
    const std::chrono::seconds ahead = *date - std::chrono::floor<std::chrono::seconds>(wallNow);
    if (ahead <= std::chrono::seconds{0}) {
        return std::chrono::seconds{0};
    }
    return std::min(ahead, longest);
}

void THostPacing::SetMaxRequestsPerSecond(double rate) {
    RateInterval = rate > 0 ? SecondsToDuration(1 / rate) : TDuration{};
}

void THostPacing::SetCrawlDelay(const std::string& host, double seconds) {
    Hosts[host].CrawlDelay = SecondsToDuration(seconds);
}

void THostPacing::Started(const std::string& host, TTime now) {
    THost& state = Hosts[host];
    state.HasStarted = true;
    state.LastStart = now;
}

void THostPacing::Hold(const std::string& host, TTime now, TDuration delay) {
    THost& state = Hosts[host];
    state.HeldUntil = std::max(state.HeldUntil, now + std::max(delay, TDuration{}));
}

THostPacing::TTime THostPacing::NextStart(const std::string& host) const {
    const auto found = Hosts.find(host);
    if (found == Hosts.end()) {
        return TTime::min();
    }
    const THost& state = found->second;
    TTime next = state.HeldUntil;
    if (state.HasStarted) {
        next = std::max(next, state.LastStart + std::max(RateInterval, state.CrawlDelay));
    }
    return next;
}
