#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/CrawlTypes.h"
#include "search/settings/IniFile.h"

// The settings' own defaults where they are not the crawler's (crawler/CrawlTypes.h): the proxy
// port and time-out the settings page starts with, and the words of context around a hit.
inline constexpr int DefaultSettingsProxyPort = 3180;
inline constexpr int DefaultSettingsTimeOut = 30;
inline constexpr int DefaultContextWords = 3;
// The default encoding setting's default, and what a label that names no charset stands for.
inline constexpr std::string_view DefaultEncodingName = "windows-1252";

// The values of the settings page's option controls and of the search depth box. Count, port and
// time-out fields hold the control's text as typed, which need not be an integer; the password
// is held in the clear and only stored scrambled.
struct TSettings {
    int LanguageId = 1033;  // Main/LANGUAGE_ID; the language in force when saved (ComboBox6)
    int ProxyType = 2;      // Proxy/PROXY_TYPE; RadioGroup1: 0 direct, 1 proxy, 2 system default
    std::string ProxyAddr;  // Proxy/PROXY_ADDR; Edit8
    // Proxy/PROXY_PORT; Edit9
    std::string ProxyPort = std::to_string(DefaultSettingsProxyPort);
    std::string ProxyUser;  // Proxy/PROXY_USER; Edit4
    std::string ProxyPwd;   // Proxy/PROXY_PWD, stored scrambled; MaskEdit1
    int LinkWalk = 0;       // Links/LINK_WALK; RadioGroup2: 0 all, 1 start site, 2 start path
    // Download/REPETITIONS; ComboBox2
    std::string Repetitions = std::to_string(DefaultRetries);
    // Download/THREADS; ComboBox3
    std::string Threads = std::to_string(DefaultConcurrentDownloads);
    // Download/STREAMS; no control: requests at once on one HTTP/2 connection, within
    // 1..MaxStreamsPerConnection (another stored value reads as the default)
    int StreamsPerConnection = DefaultStreamsPerConnection;
    // Download/TIME_OUT; Edit3
    std::string TimeOut = std::to_string(DefaultSettingsTimeOut);
    std::string CashDirectory;     // Download/CASH_DIRECTORY; Edit5, the cache folder setting
    bool AllowRedirection = true;  // Download/ALLOW_REDIRECTION; CheckBox1
    bool UseCache = false;         // Download/USE_CACHE; CheckBox4
    bool ObeyRobots = false;       // Download/OBEY_ROBOTS; CheckBox5
    // Download/REQUESTS_PER_SECOND; Edit10: requests started per second to one host, "0" for
    // no limit, a fraction allowed (RateTextValue)
    std::string RequestsPerSecond = "0";
    // Download/USER_AGENT; ComboBox9, offering OfferedAgents()
    std::string UserAgent = DefaultAgent;
    // Search/SHOW_WORDS_BEFORE; ComboBox4
    std::string ShowWordsBefore = std::to_string(DefaultContextWords);
    // Search/SHOW_WORDS_AFTER; ComboBox5
    std::string ShowWordsAfter = std::to_string(DefaultContextWords);
    bool StripTags = true;  // Search/STRIP_TAGS; CheckBox3
    // Search/MATCH_CASE; CheckBox6 on the main panel: off, letters match in any case
    bool MatchCase = false;
    bool WholeWords = false;  // Search/WHOLE_WORDS; CheckBox7 on the main panel
    // Search/DEFAULT_ENCODING; ComboBox10, offering OfferedEncodings(): the charset of a page
    // that names none and whose bytes do not tell, as typed; stored as its canonical name
    std::string DefaultEncoding = std::string(DefaultEncodingName);
    // ComboBox1 on the main panel; not stored in the file
    std::string SearchDepth = std::to_string(DefaultDepthSearchLevel);

    bool operator==(const TSettings&) const = default;
};

// The settings file: sitewend.ini in ProgramFolder().
std::filesystem::path SettingsFilePath();

// Sets every stored field of settings from the file at path (SearchDepth is left as it is): a
// missing or unreadable file, a missing key or a value that is not of the key's type gives the
// field's default; a proxy type outside 0..2 becomes 2 and a link mode outside 0..2 becomes 0;
// counts, port and time-out become their decimal text; a requests-per-second value that is no
// rate (RateTextValue) becomes "0" and a rate its RateText; a blank user agent becomes the
// default; a default encoding becomes its canonical name (CanonicalCharsetName), "windows-1252"
// when it is blank or names no charset; the password is unscrambled with PasswordScrambleKey().
// Returns what was found at path; never fails.
TIniFileState LoadSettings(const std::filesystem::path& path, TSettings& settings);

// Writes every stored field into the file at path, in the order Proxy (type, address, port,
// user, scrambled password), Links, Download (repetitions, threads, time-out, cache folder, cache
// use, redirection, robots.txt, requests per second, user agent), Search (words before, words
// after, tag stripping, match case, whole words, default encoding), Main (language). A count,
// port or time-out text that is not an integer is written as its default, 3180 for the port and 6
// for threads; a requests-per-second text that is no rate as 0, a rate as its RateText; a blank
// user agent as the default; a default encoding as DefaultEncodingOf. Keys and lines
// of the file that are not written here are kept. The file is replaced atomically and left readable
// by its owner only. Returns false when nothing was written (an unreadable file is never replaced)
// or when a value could not be written (a line break or NUL in a text): the save then ends at that
// key and the keys before it are stored. On false, error (when given) names the file and the
// failing key, never a value.
bool SaveSettings(const std::filesystem::path& path, const TSettings& settings,
                  std::string* error = nullptr);

// The words of context shown before and after a hit: the field as an integer, 3 when it is none.
int WordsBeforeCount(const TSettings& settings);
int WordsAfterCount(const TSettings& settings);

// The rate a requests-per-second text spells: optional spaces and tabs around decimal digits
// with at most one decimal point, written '.' or ',' (as the interface languages write it), and
// at least one digit; no sign, no exponent. nullopt for any other text and for a value too large
// for a double.
std::optional<double> RateTextValue(std::string_view text);
// A rate of 0 or more as the settings file stores it: the shortest decimal text with a '.' that
// reads back as rate, without an exponent ("0", "0.5", "12.25").
std::string RateText(double rate);
// The requests per second to one host that settings give the crawler: RateTextValue of the
// field, 0 (no limit) when it spells no rate.
double RequestsPerSecondOf(const TSettings& settings);

// The user agent that names the program and its version, "Sitewend/<version> (site search)".
std::string ProgramAgent();
// The user agents the settings page offers, in their order: the default agent first, then
// ProgramAgent() last.
std::vector<std::string> OfferedAgents();
// The user agent settings give the crawler: the field, or the default agent when the field is
// empty or only spaces and tabs.
std::string UserAgentOf(const TSettings& settings);
// The settings sent in a request head that hold a control character (a line break, a tab...),
// which no request may carry: the INI keys among USER_AGENT and PROXY_USER, in that order; empty
// when every one fits.
std::vector<std::string> SettingsUnfitForRequestHead(const TSettings& settings);

// The charsets the settings page offers for the default encoding, in their order, windows-1252
// first; each is its own canonical name.
std::vector<std::string> OfferedEncodings();
// The default encoding settings give the search: the canonical name of the field's label
// (CanonicalCharsetName), or "windows-1252" when the field is blank or names no charset.
std::string DefaultEncodingOf(const TSettings& settings);

// The entry of the language list to select for a stored LANGUAGE_ID, given the identifiers of
// the list's entries (entry 0 the built-in language): the first entry with that identifier;
// else entry 1 when the list has one; else entry 0.
std::size_t StoredLanguageEntry(const std::vector<int>& languageIds, int languageId);
