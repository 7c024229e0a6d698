#include "crawler/RobotsRules.h"

#include <algorithm>
#include <array>

#include "crawler/AsciiCase.h"
#include "crawler/PercentEscapes.h"

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// A byte that may be part of an agent's product token.
bool IsTokenByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += HexDigits[c >> 4];
    out += HexDigits[c & 15];
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The keys a line may start with, lower case.
constexpr std::array<std::string_view, 9> Keys = {"user-agent", "useragent",   "user agent",
                                                  "allow",      "disallow",    "dissallow",
                                                  "disalow",    "crawl-delay", "sitemap"};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The key (lower case, one of Keys) and value of line (comment removed); false for a line that
// names no key. The colon after the key may be missing when a blank follows it ("Disallow /x").
bool SplitLine(std::string_view line, std::string& key, std::string_view& value) {
    line = Trimmed(line);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        key = AsciiLower(Trimmed(line.substr(0, colon)));
        if (std::find(Keys.begin(), Keys.end(), key) != Keys.end()) {
            value = Trimmed(line.substr(colon + 1));
            return true;
        }
    }
    for (const std::string_view known : Keys) {
        if (line.size() > known.size() && IsBlank(line[known.size()]) &&
            StartsWithIgnoringAsciiCase(line, known)) {
            key = std::string(known);
            value = Trimmed(line.substr(known.size()));
            return true;
        }
    }
    return false;
}

// name (lower case) occurs in lowerAgent with no token byte right before or after it where the
// name itself begins or ends with one, so "bot" is not found in "sitewend-bot".
bool NameInAgent(std::string_view name, std::string_view lowerAgent) {
    for (std::size_t at = lowerAgent.find(name); at != std::string_view::npos;
         at = lowerAgent.find(name, at + 1)) {
        const bool startOk =
            at == 0 || !IsTokenByte(name.front()) || !IsTokenByte(lowerAgent[at - 1]);
        const std::size_t end = at + name.size();
        const bool endOk =
            end == lowerAgent.size() || !IsTokenByte(name.back()) || !IsTokenByte(lowerAgent[end]);
        if (startOk && endOk) {
            return true;
        }
    }
    return false;
}

// Seconds written as digits with an optional decimal part, capped at the longest delay
// honoured; false for anything else.
bool ParseDelay(std::string_view text, double& seconds) {
    double value = 0;
    double scale = 0;  // 0 before the decimal point, then the weight of the next digit
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && scale == 0) {
            scale = 0.1;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (scale == 0) {
                value = std::min(value * 10 + (c - '0'), TRobotsRules::MaxCrawlDelaySeconds * 10);
            } else {
                value += (c - '0') * scale;
                scale /= 10;
            }
        } else {
            return false;
        }
    }
    if (!digits) {
        return false;
    }
    seconds = std::min(value, TRobotsRules::MaxCrawlDelaySeconds);
    return true;
}

// Whether path matches pattern from its start, '*' standing for any run of bytes; with
// endAnchored the match must also reach the end of path. Leftmost matching of each piece between
// stars is enough, as nothing but '*' is variable.
bool PatternMatches(std::string_view pattern, bool endAnchored, std::string_view path) {
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos) {
        return endAnchored ? path == pattern : path.starts_with(pattern);
    }
    const std::string_view first = pattern.substr(0, star);
    if (!path.starts_with(first)) {
        return false;
    }
    std::size_t position = first.size();
    pattern.remove_prefix(star + 1);
    for (star = pattern.find('*'); star != std::string_view::npos; star = pattern.find('*')) {
        const std::string_view piece = pattern.substr(0, star);
        const std::size_t found = path.find(piece, position);
        if (found == std::string_view::npos) {
            return false;
        }
        position = found + piece.size();
        pattern.remove_prefix(star + 1);
    }
    // pattern is now the piece after the last star.
    if (endAnchored) {
        return path.size() >= position + pattern.size() && path.ends_with(pattern);
    }
    return pattern.empty() || path.find(pattern, position) != std::string_view::npos;
}

}  // namespace

std::string NormalisedRobotsPath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size()) {
            const int high = HexDigitValue(text[i + 1]);
            const int low = HexDigitValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                const auto value = static_cast<unsigned char>(high * 16 + low);
                if (IsUnreserved(value)) {
                    out += static_cast<char>(value);
                } else {
                    AppendEscaped(out, value);
                }
                i += 2;
                continue;
            }
        }
        if (c <= 0x20 || c >= 0x7f) {
            AppendEscaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

TRobotsRules TRobotsRules::Parse(std::string_view body, std::string_view agent) {
    if (body.size() > MaxBodyBytes) {
        body = body.substr(0, MaxBodyBytes);
        // A line cut in the middle could turn "/private" into "/p"; it is dropped whole.
        const std::size_t lastBreak = body.find_last_of("\r\n");
        body = body.substr(0, lastBreak == std::string_view::npos ? 0 : lastBreak);
    }
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    }

    struct TGroup {
        std::vector<std::string> Names;  // lower case
        std::vector<TRule> Rules;
        double Delay = 0;
    };
    std::vector<TGroup> groups;
    bool lastWasAgent = false;
    while (!body.empty()) {
        const std::size_t end = body.find_first_of("\r\n");
        std::string_view line = body.substr(0, end);
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
        line = line.substr(0, line.find('#'));
        std::string key;
        std::string_view value;
        if (!SplitLine(line, key, value)) {
            continue;
        }
        if (key == "user-agent" || key == "useragent" || key == "user agent") {
            if (value.empty()) {
                continue;
            }
            if (!lastWasAgent) {
                groups.emplace_back();
            }
            // The product token: "Foo Bar" names Foo.
            const std::size_t blank = value.find_first_of(" \t");
            groups.back().Names.push_back(AsciiLower(value.substr(0, blank)));
            lastWasAgent = true;
        } else if (key == "allow" || key == "disallow" || key == "dissallow" || key == "disalow") {
            if (groups.empty()) {
                continue;
            }
            lastWasAgent = false;
            if (value.empty()) {
                continue;  // an empty Disallow allows everything, an empty Allow says nothing
            }
            std::string written(value);
            if (written.front() != '/' && written.front() != '*') {
                written.insert(written.begin(), '/');
            }
            TRule rule;
            rule.Allow = key == "allow";
            rule.Pattern = NormalisedRobotsPath(written);
            rule.Pattern.erase(std::unique(rule.Pattern.begin(), rule.Pattern.end(),
                                           [](char a, char b) { return a == '*' && b == '*'; }),
                               rule.Pattern.end());
            rule.Length = rule.Pattern.size();
            if (rule.Pattern.back() == '$') {
                rule.EndAnchored = true;
                rule.Pattern.pop_back();
            }
            groups.back().Rules.push_back(std::move(rule));
        } else if (key == "crawl-delay") {
            if (groups.empty()) {
                continue;
            }
            lastWasAgent = false;
            double seconds = 0;
            if (ParseDelay(value, seconds)) {
                groups.back().Delay = std::max(groups.back().Delay, seconds);
            }
        }
    }

    const std::string lowerAgent = AsciiLower(agent);
    std::string chosen = "*";
    std::size_t chosenLength = 0;
    for (const TGroup& group : groups) {
        for (const std::string& name : group.Names) {
            if (name != "*" && name.size() > chosenLength && NameInAgent(name, lowerAgent)) {
                chosen = name;
                chosenLength = name.size();
            }
        }
    }
    TRobotsRules rules;
    for (TGroup& group : groups) {
        if (std::find(group.Names.begin(), group.Names.end(), chosen) == group.Names.end()) {
            continue;
        }
        for (TRule& rule : group.Rules) {
            rules.Rules.push_back(std::move(rule));
        }
        rules.Delay = std::max(rules.Delay, group.Delay);
    }
    rules.Rank();
    return rules;
}

TRobotsRules TRobotsRules::DisallowAll() {
    TRobotsRules rules;
    rules.Rules.push_back(TRule{"/", false, false, 1});
    return rules;
}

TRobotsRules TRobotsRules::FromResponse(int status, std::string_view body, std::string_view agent) {
    if (status >= 200 && status <= 299) {
        return Parse(body, agent);
    }
    if (status >= 300 && status <= 499 && status != 429) {
        return {};
    }
    return DisallowAll();
}

void TRobotsRules::Rank() {
    std::stable_sort(Rules.begin(), Rules.end(), [](const TRule& a, const TRule& b) {
        if (a.Length != b.Length) {
            return a.Length > b.Length;
        }
        return a.Allow && !b.Allow;
    });
}

bool TRobotsRules::Allows(std::string_view pathAndQuery) const {
    if (Rules.empty()) {
        return true;
    }
    std::string path = NormalisedRobotsPath(pathAndQuery);
    if (path.empty()) {
        path = "/";
    }
    if (path == "/robots.txt") {
        return true;
    }
    for (const TRule& rule : Rules) {
        if (PatternMatches(rule.Pattern, rule.EndAnchored, path)) {
            return rule.Allow;
        }
    }
    return true;
}
