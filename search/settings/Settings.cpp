/*
 * Loads and saves TSettings through TIniFile and converts its text fields into the values the rest
 * of the program uses. Each field is read with a default and normalized on load, then normalized
 * the same way again on save. A value typed into a text field is therefore stored as a number,
 * rate, agent or encoding that reads back unchanged. The functions after SaveSettings give the
 * parsed counts, rate, agent and encoding from a TSettings, with the same fallbacks the file uses.
 */
#include "search/settings/Settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "crawler/RequestHead.h"
#include "search/base/Blank.h"
#include "search/base/IntegerText.h"
#include "search/settings/PasswordScramble.h"
#include "search/settings/ProgramFolder.h"
#include "search/text/PageCharset.h"

namespace {

struct TStoredValue {
    std::string_view Section;
    std::string_view Key;
    std::string Value;
};

// Normalizes a number field for storage: a text that is no integer is stored as the fallback's
// decimal digits.
std::string IntegerOrDefault(const std::string& text, int fallback) {
    return std::to_string(IntegerTextOr(text, fallback));
}

std::string BoolText(bool value) {
    return value ? "1" : "0";
}

std::string RateOrNone(std::string_view text) {
    return RateText(RateTextValue(text).value_or(0));
}

std::string AgentOrDefault(const std::string& agent) {
    return TrimSpacesAndTabs(agent).empty() ? std::string(DefaultAgent) : agent;
}

std::string EncodingOrDefault(std::string_view label) {
    std::string canonical = CanonicalCharsetName(label);
    return canonical.empty() ? std::string(DefaultEncodingName) : canonical;
}

}  // namespace

std::filesystem::path SettingsFilePath() {
    return ProgramFolder() / "sitewend.ini";
}

TIniFileState LoadSettings(const std::filesystem::path& path, TSettings& settings) {
    const TIniFile ini(path);
    const TSettings defaults;
    // Every read falls back to the TSettings default, so a missing or unreadable file leaves the
    // struct at its defaults. The returned state lets the caller tell these cases apart.
    settings.LanguageId = ini.ReadInteger("Main", "LANGUAGE_ID", defaults.LanguageId);

    const int proxyType = ini.ReadInteger("Proxy", "PROXY_TYPE", defaults.ProxyType);
    // Values outside the list ranges are replaced by a fixed entry: proxy type 7 becomes 2, and
    // link walk 7 becomes 0. These are the entries ProxyTypeOf and LinkScanOf give for such
    // indexes.
    settings.ProxyType = proxyType >= 0 && proxyType <= 2 ? proxyType : 2;
    settings.ProxyAddr = ini.ReadString("Proxy", "PROXY_ADDR", "");
    // Number fields are kept as text. Reading them as integers and printing them again turns a
    // value such as "abc" in the file into the default's digits.
    settings.ProxyPort =
        std::to_string(ini.ReadInteger("Proxy", "PROXY_PORT", DefaultSettingsProxyPort));
    settings.ProxyUser = ini.ReadString("Proxy", "PROXY_USER", "");
    // Decoded with the key in force now; a password saved under a different SITEWEND_PASSWORD_KEY
    // decodes to different bytes.
    settings.ProxyPwd = PasswordScramble(ini.ReadString("Proxy", "PROXY_PWD", ""), false);

    const int linkWalk = ini.ReadInteger("Links", "LINK_WALK", defaults.LinkWalk);
    settings.LinkWalk = linkWalk >= 0 && linkWalk <= 2 ? linkWalk : 0;

    settings.Repetitions =
        std::to_string(ini.ReadInteger("Download", "REPETITIONS", DefaultRetries));
    settings.Threads =
        std::to_string(ini.ReadInteger("Download", "THREADS", DefaultConcurrentDownloads));
    const int streams = ini.ReadInteger("Download", "STREAMS", DefaultStreamsPerConnection);
    settings.StreamsPerConnection =
        streams >= 1 && streams <= MaxStreamsPerConnection ? streams : DefaultStreamsPerConnection;
    settings.TimeOut =
        std::to_string(ini.ReadInteger("Download", "TIME_OUT", DefaultSettingsTimeOut));
    settings.CashDirectory = ini.ReadString("Download", "CASH_DIRECTORY", "");
    settings.AllowRedirection =
        ini.ReadBool("Download", "ALLOW_REDIRECTION", defaults.AllowRedirection);
    settings.UseCache = ini.ReadBool("Download", "USE_CACHE", defaults.UseCache);
    settings.ObeyRobots = ini.ReadBool("Download", "OBEY_ROBOTS", defaults.ObeyRobots);
    settings.RequestsPerSecond =
        RateOrNone(ini.ReadString("Download", "REQUESTS_PER_SECOND", defaults.RequestsPerSecond));
    settings.UserAgent = AgentOrDefault(ini.ReadString("Download", "USER_AGENT", DefaultAgent));

    settings.ShowWordsBefore =
        std::to_string(ini.ReadInteger("Search", "SHOW_WORDS_BEFORE", DefaultContextWords));
    settings.ShowWordsAfter =
        std::to_string(ini.ReadInteger("Search", "SHOW_WORDS_AFTER", DefaultContextWords));
    settings.StripTags = ini.ReadBool("Search", "STRIP_TAGS", defaults.StripTags);
    settings.MatchCase = ini.ReadBool("Search", "MATCH_CASE", defaults.MatchCase);
    settings.WholeWords = ini.ReadBool("Search", "WHOLE_WORDS", defaults.WholeWords);
    settings.DefaultEncoding =
        EncodingOrDefault(ini.ReadString("Search", "DEFAULT_ENCODING", defaults.DefaultEncoding));
    return ini.State();
}

bool SaveSettings(const std::filesystem::path& path, const TSettings& settings,
                  std::string* error) {
    // The file is read again rather than rebuilt, so comments and unknown keys and sections
    // survive the save.
    TIniFile ini(path);
    // An existing file that could not be read is never replaced, so a save cannot wipe settings
    // that failed to load.
    if (ini.State() == TIniFileState::Unreadable) {
        if (error != nullptr) {
            *error = "settings file " + path.string() + " could not be read; it is left as it is";
        }
        return false;
    }
    // Keys are written in this order. A key new to its section goes after that section's last key,
    // and a missing section is added at the end. LANGUAGE_ID comes last here, so in a new file the
    // Main section ends up after Search.
    const TStoredValue values[] = {
        {"Proxy", "PROXY_TYPE", std::to_string(settings.ProxyType)},
        {"Proxy", "PROXY_ADDR", settings.ProxyAddr},
        {"Proxy", "PROXY_PORT", IntegerOrDefault(settings.ProxyPort, DefaultSettingsProxyPort)},
        {"Proxy", "PROXY_USER", settings.ProxyUser},
        {"Proxy", "PROXY_PWD", PasswordScramble(settings.ProxyPwd, true)},
        {"Links", "LINK_WALK", std::to_string(settings.LinkWalk)},
        {"Download", "REPETITIONS", IntegerOrDefault(settings.Repetitions, DefaultRetries)},
        {"Download", "THREADS", IntegerOrDefault(settings.Threads, DefaultConcurrentDownloads)},
        {"Download", "STREAMS", std::to_string(settings.StreamsPerConnection)},
        {"Download", "TIME_OUT", IntegerOrDefault(settings.TimeOut, DefaultSettingsTimeOut)},
        {"Download", "CASH_DIRECTORY", settings.CashDirectory},
        {"Download", "USE_CACHE", BoolText(settings.UseCache)},
        {"Download", "ALLOW_REDIRECTION", BoolText(settings.AllowRedirection)},
        {"Download", "OBEY_ROBOTS", BoolText(settings.ObeyRobots)},
        {"Download", "REQUESTS_PER_SECOND", RateOrNone(settings.RequestsPerSecond)},
        {"Download", "USER_AGENT", AgentOrDefault(settings.UserAgent)},
        {"Search", "SHOW_WORDS_BEFORE",
         IntegerOrDefault(settings.ShowWordsBefore, DefaultContextWords)},
        {"Search", "SHOW_WORDS_AFTER",
         IntegerOrDefault(settings.ShowWordsAfter, DefaultContextWords)},
        {"Search", "STRIP_TAGS", BoolText(settings.StripTags)},
        {"Search", "MATCH_CASE", BoolText(settings.MatchCase)},
        {"Search", "WHOLE_WORDS", BoolText(settings.WholeWords)},
        {"Search", "DEFAULT_ENCODING", DefaultEncodingOf(settings)},
        {"Main", "LANGUAGE_ID", std::to_string(settings.LanguageId)},
    };
    std::string_view failedKey;
    for (const TStoredValue& value : values) {
        // Every section and key name here is a usable literal, so only a value holding a line
        // break or NUL can fail, and only the free-text fields can hold one. Stopping at the first
        // failure leaves the later keys at their old values. The keys before it are still written
        // to the file.
        if (!ini.WriteString(value.Section, value.Key, value.Value)) {
            failedKey = value.Key;
            break;
        }
    }
    const bool written = ini.UpdateFile(true);
    if (error != nullptr) {
        if (!written) {
            *error = "settings file " + path.string() + " could not be written";
        } else if (!failedKey.empty()) {
            *error = "settings file " + path.string() + ": " + std::string(failedKey) +
                     " could not be written (line break in the text); later keys not saved";
        }
    }
    return written && failedKey.empty();
}

int WordsBeforeCount(const TSettings& settings) {
    return IntegerTextOr(settings.ShowWordsBefore, DefaultContextWords);
}

int WordsAfterCount(const TSettings& settings) {
    return IntegerTextOr(settings.ShowWordsAfter, DefaultContextWords);
}

// Accepts only digits with at most one decimal point, and a comma counts as the point: "1,5" gives
// 1.5 and " 2 " gives 2. A sign, an exponent, "." alone, "1.2.3" or a number too large for a
// double gives nullopt.
std::optional<double> RateTextValue(std::string_view text) {
    const std::string_view trimmed = TrimSpacesAndTabs(text);
    std::string number(trimmed);
    std::replace(number.begin(), number.end(), ',', '.');
    const bool onlyDigitsAndPoints = std::all_of(
        number.begin(), number.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (!onlyDigitsAndPoints || std::count(number.begin(), number.end(), '.') > 1 ||
        number.find_first_of("0123456789") == std::string::npos) {
        return std::nullopt;
    }
    double value = 0;
    const char* const end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value, std::chars_format::fixed);
    if (error != std::errc() || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string RateText(double rate) {
    // The largest double takes 309 digits in fixed notation.
    std::array<char, 400> digits{};
    // Fixed notation without a precision gives the shortest text that reads back to the same
    // double: 1.5 gives "1.5" and 0 gives "0".
    const auto [end, error] =
        std::to_chars(digits.data(), digits.data() + digits.size(), rate, std::chars_format::fixed);
    if (error != std::errc()) {
        return "0";
    }
    return std::string(digits.data(), end);
}

double RequestsPerSecondOf(const TSettings& settings) {
    return RateTextValue(settings.RequestsPerSecond).value_or(0);
}

std::string ProgramAgent() {
    return "Sitewend/" SITEWEND_VERSION " (site search)";
}

std::vector<std::string> OfferedAgents() {
    return {DefaultAgent, ProgramAgent()};
}

std::string UserAgentOf(const TSettings& settings) {
    return AgentOrDefault(settings.UserAgent);
}

// Lists the settings file keys whose values FitsRequestHead rejects. The agent is checked after a
// blank one has been replaced by the default.
std::vector<std::string> SettingsUnfitForRequestHead(const TSettings& settings) {
    std::vector<std::string> keys;
    if (!FitsRequestHead(UserAgentOf(settings))) {
        keys.push_back("USER_AGENT");
    }
    if (!FitsRequestHead(settings.ProxyUser)) {
        keys.push_back("PROXY_USER");
    }
    return keys;
}

std::vector<std::string> OfferedEncodings() {
    return {"windows-1252", "UTF-8",  "windows-1251", "KOI8-R", "ISO-8859-2", "ISO-8859-15",
            "Shift_JIS",    "EUC-JP", "GBK",          "Big5",   "EUC-KR"};
}

std::string DefaultEncodingOf(const TSettings& settings) {
    return EncodingOrDefault(settings.DefaultEncoding);
}

// Gives the index of languageId in languageIds. An id not in the list gives entry 1 when there are
// at least two entries, else 0. Example: ids {9, 7, 12} with id 5 give 1; ids {9} with id 5 give
// 0, as does an empty list.
std::size_t StoredLanguageEntry(const std::vector<int>& languageIds, int languageId) {
    for (std::size_t i = 0; i < languageIds.size(); ++i) {
        if (languageIds[i] == languageId) {
            return i;
        }
    }
    return languageIds.size() > 1 ? 1 : 0;
}
