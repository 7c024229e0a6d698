/*
 * Tests the settings layer from end to end: parsing integer and rate texts, user-agent fallbacks,
 * password scrambling, the INI document reader and writer, loading and saving TSettings through
 * that document, pushing options into a THttpScan crawler, and the TSettingsStore state that ties
 * load, change, discard and save together. Tests that touch files derive from SettingsFileTest,
 * which gives each test a fresh temporary folder and unsets the scrambling key in the environment,
 * so results do not depend on the shell that runs them. Many save tests first seed the file with
 * values other than the defaults. A missing fallback would then show up as a stale value instead
 * of passing by chance.
 */
#include "search/settings/Settings.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crawler/EventLoop.h"
#include "crawler/HttpScan.h"
#include "search/base/IntegerText.h"
#include "search/settings/CrawlerSettings.h"
#include "search/settings/IniFile.h"
#include "search/settings/PasswordScramble.h"
#include "search/settings/SettingsStore.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

namespace fs = std::filesystem;

// Multi-byte UTF-8 text with a space and digits. It is used wherever a password must survive
// scrambling, saving, loading and pushing to the crawler byte for byte. Its first word is also
// searched for in saved files, to show that the plain text is not written.
const std::string CyrillicPassword = "Пароль-їжак 42";

// Returns only the permission bits, because 07777 masks off the file-type bits of st_mode, so a
// freshly saved file compares equal to 0600. A failed stat is reported as a test failure, but the
// zero-initialised struct still yields 0.
mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// Counts the entries directly inside the folder, not recursively. Save tests expect exactly 1, the
// settings file itself, to show that no temporary file is left beside it.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Sets or unsets SITEWEND_PASSWORD_KEY for one scope and restores what was there before.
class TPasswordKeyGuard {
  public:
    // Keeps any current value before changing it, so the destructor can put it back. A null value
    // unsets the variable, which is how tests reach the built-in key.
    explicit TPasswordKeyGuard(const char* value) {
        if (const char* old = std::getenv("SITEWEND_PASSWORD_KEY")) {
            Saved = old;
        }
        if (value != nullptr) {
            setenv("SITEWEND_PASSWORD_KEY", value, 1);
        } else {
            unsetenv("SITEWEND_PASSWORD_KEY");
        }
    }
    // Restores the value that was there at construction, or unsets the variable when there was
    // none, so one test's key cannot leak into later tests.
    ~TPasswordKeyGuard() {
        if (Saved) {
            setenv("SITEWEND_PASSWORD_KEY", Saved->c_str(), 1);
        } else {
            unsetenv("SITEWEND_PASSWORD_KEY");
        }
    }
    // Copying is disabled, so each change of the variable has exactly one object that restores it.
    TPasswordKeyGuard(const TPasswordKeyGuard&) = delete;
    TPasswordKeyGuard& operator=(const TPasswordKeyGuard&) = delete;

  private:
    // Empty when the variable was unset at construction. This lets the destructor unset the
    // variable instead of setting it to an empty string.
    std::optional<std::string> Saved;
};

// A complete set of values that differ from every default.
TSettings NonDefaultSettings() {
    // Every field except SearchDepth is given a non-default value, so round-trip tests can compare
    // whole structs. SearchDepth stays at its default, and tests that need it set it themselves.
    TSettings s;
    // 1049 differs from the default LanguageId of 1033.
    s.LanguageId = 1049;
    // Index 1 maps to PROXY_USEPROXY when pushed to the crawler. The default index is 2.
    s.ProxyType = 1;
    s.ProxyAddr = "proxy.example.org";
    // The port is kept as text, the way it is typed. It is read as the integer 8080 only when
    // pushed or saved.
    s.ProxyPort = "8080";
    s.ProxyUser = "користувач";
    s.ProxyPwd = CyrillicPassword;
    // Index 2 maps to scanInitialPath. Loading rejects 3 and -1.
    s.LinkWalk = 2;
    s.Repetitions = "5";
    s.Threads = "10";
    // An integer field, unlike Threads. Loading keeps 8 and 128 but rejects 0 and 129.
    s.StreamsPerConnection = 12;
    s.TimeOut = "45";
    // Non-ASCII path, so saving and loading must keep UTF-8 bytes intact.
    s.CashDirectory = "/srv/кеш";
    s.AllowRedirection = false;
    s.UseCache = true;
    s.ObeyRobots = true;
    // A fractional rate that RateText writes back as exactly "0.5".
    s.RequestsPerSecond = "0.5";
    s.UserAgent = "Тестовий агент/2.0 (+http://127.0.0.1/)";
    s.ShowWordsBefore = "7";
    s.ShowWordsAfter = "1";
    s.StripTags = false;
    s.MatchCase = true;
    s.WholeWords = true;
    // Already a canonical name, so DefaultEncodingOf returns it unchanged. The default is
    // windows-1252.
    s.DefaultEncoding = "windows-1251";
    return s;
}

// A settings file path in a fresh temporary folder, and no scrambling key from the environment.
class SettingsFileTest : public ::testing::Test {
  protected:
    // Gives back the permissions a test took away, so that the folder can be removed.
    void TearDown() override {
        // Owner permissions are added back, because one test removes owner write from Folder.
        // TearDown runs before the members are destroyed, so TTempFolder can still remove the
        // folder afterwards.
        fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add);
    }

    // Declared first, so it is built before the temporary folder and destroyed after it. It unsets
    // SITEWEND_PASSWORD_KEY, so saves and loads use BuiltInPasswordKey unless a test sets a key.
    TPasswordKeyGuard NoKey{nullptr};
    TTempFolder Temp{"sitewend-settings"};
    // Must follow Temp, because its initializer reads Temp.Path() and members are built in
    // declaration order.
    fs::path Folder = Temp.Path();
    // Only a path. Each test decides whether something exists there: a file, a folder, a pipe or
    // nothing.
    fs::path Path = Folder / "sitewend.ini";
};

}  // namespace

// ---- Integer texts ----

TEST(IntegerTextTest, ReadsDecimalAndBothHexadecimalForms) {
    // Accepted forms are an optional sign followed by decimal digits, or by hex digits after 0x,
    // 0X or $. Only spaces and tabs around the text are trimmed, so a newline, a carriage return
    // or a vertical tab rejects the text. The range is exactly int: 2147483647 passes, 2147483648
    // fails, and $80000000 fails rather than wrapping to INT_MIN.
    const struct {
        const char* Text;
        std::optional<int> Expected;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"+7", 7},
        {" 12\t", 12},
        {"\t 0x1F \t", 31},
        {"\n12", std::nullopt},
        {"12\r", std::nullopt},
        {"\v12", std::nullopt},
        {"$10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"$fF", 255},
        {"-$10", -16},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$7FFFFFFF", INT_MAX},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"x10", std::nullopt},
        {"$1g", std::nullopt},
        {"0x-1", std::nullopt},
        {"--1", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$80000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // Each case checks the optional parser and IntegerTextOr together. With -777 as the fallback,
    // IntegerTextOr must give the parsed value, or -777 exactly where the parser gives nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIntegerText(c.Text), c.Expected) << "text \"" << c.Text << "\"";
        EXPECT_EQ(IntegerTextOr(c.Text, -777), c.Expected.value_or(-777)) << c.Text;
    }
}

// ---- Rates and user agents ----

TEST(RateTextTest, ReadsDecimalsWithEitherPointAndNothingElse) {
    // A rate is unsigned digits with at most one separator, either a point or a comma. A leading
    // or trailing separator is allowed, as in ".5" and "5.", but a lone separator is not. Signs,
    // even on zero, exponents, inf, nan, hex prefixes, inner blanks, units and a second separator
    // all reject the text, and so does a run of 400 nines.
    const struct {
        std::string Text;
        std::optional<double> Expected;
    } cases[] = {
        {"0", 0.0},
        {"2", 2.0},
        {"0.5", 0.5},
        {"0,5", 0.5},
        {" 12.25\t", 12.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"007", 7.0},
        {"0.000", 0.0},
        {"", std::nullopt},
        {" \t", std::nullopt},
        {".", std::nullopt},
        {",", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"-0", std::nullopt},
        {"1e3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1,2.5", std::nullopt},
        {"1 2", std::nullopt},
        {"\n1", std::nullopt},
        {"1/s", std::nullopt},
        {std::string(400, '9'), std::nullopt},
    };
    // RequestsPerSecondOf must give 0 for every rejected text. A typo therefore turns into the
    // same value as an explicit "0".
    for (const auto& c : cases) {
        EXPECT_EQ(RateTextValue(c.Text), c.Expected) << "text \"" << c.Text << "\"";
        TSettings settings;
        settings.RequestsPerSecond = c.Text;
        EXPECT_EQ(RequestsPerSecondOf(settings), c.Expected.value_or(0)) << c.Text;
    }
}

// RateText never uses an exponent: 1e-7 is written as 0.0000001 and 1e21 as 22 digits. 1.0/3 gives
// sixteen threes, the shortest text that reads back to the same double.
TEST(RateTextTest, WritesTheShortestDecimalThatReadsBackWithoutAnExponent) {
    const struct {
        double Rate;
        const char* Text;
    } cases[] = {
        {0, "0"},
        {0.5, "0.5"},
        {2, "2"},
        {12.25, "12.25"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RateText(c.Rate), c.Text) << c.Rate;
        // Reading the written text back must give the identical double, not just a close one.
        EXPECT_EQ(RateTextValue(RateText(c.Rate)), c.Rate) << c.Text;
    }
}

TEST(UserAgentTest, TheListOffersTheDefaultFirstAndTheProgramsOwnLast) {
    // The program agent embeds the build's version definition.
    const std::string version = SITEWEND_VERSION;
    EXPECT_EQ(ProgramAgent(), "Sitewend/" + version + " (site search)");
    const std::vector<std::string> agents = OfferedAgents();
    ASSERT_GE(agents.size(), 2u);
    // The default agent comes first and the program's own agent last. Anything offered between
    // them is not pinned by this test.
    EXPECT_EQ(agents.front(), DefaultAgent);
    EXPECT_EQ(agents.back(), ProgramAgent());
    EXPECT_EQ(TSettings{}.UserAgent, DefaultAgent) << "the default agent stays as it was";

    // Only a field that is empty or made of spaces and tabs falls back to DefaultAgent. Anything
    // else is sent exactly as typed, leading space included, so UserAgentOf does not trim.
    const struct {
        const char* Field;
        std::string Sent;
    } cases[] = {
        {"", DefaultAgent},
        {" \t ", DefaultAgent},
        {"Probe/1.0", "Probe/1.0"},
        {" Probe/1.0", " Probe/1.0"},
    };
    for (const auto& c : cases) {
        TSettings settings;
        settings.UserAgent = c.Field;
        EXPECT_EQ(UserAgentOf(settings), c.Sent) << "\"" << c.Field << "\"";
    }
}

// ---- Password scrambling ----

TEST(PasswordScrambleTest, EncodesEveryByteAsTwoUppercaseHexDigitsWithTheRotatingKey) {
    // Byte i is XORed with key byte i mod 3 and written as two upper-case hex digits, so the
    // output is twice the input length. An empty text gives an empty result.
    const struct {
        std::string Text;
        std::string Encoded;
    } cases[] = {
        {"", ""},
        {"A", "00"},           // 'A' ^ 'A'
        {"AB", "0020"},        // 'B' ^ 'b'
        {"abcd", "20000025"},  // the fourth byte goes with key byte 0 again
        {"\xFF", "BE"},        // 0xFF ^ 0x41, upper case
        {"\xD0\x9F", "91FD"},  // the first letter of a Cyrillic word in UTF-8
    };
    // Each encoded case is also decoded with the same key, to prove the round trip.
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordScramble(c.Text, true, "Abc"), c.Encoded) << c.Text;
        EXPECT_EQ(PasswordScramble(c.Encoded, false, "Abc"), c.Text) << c.Encoded;
    }
}

TEST(PasswordScrambleTest, DecodeReadsBadPairsAsTwentyAndIgnoresALoneLastCharacter) {
    // Decoding reads the text in pairs. A pair that is not two hex digits counts as the value 20
    // before the XOR with its key byte, and lower-case hex digits are accepted. An odd last
    // character is dropped, so "7" decodes to nothing and "0020X" to "AB".
    const struct {
        std::string Stored;
        std::string Decoded;
    } cases[] = {
        {"zz", std::string(1, static_cast<char>(20 ^ 'A'))},
        {"00G1", std::string("A") + static_cast<char>(20 ^ 'b')},
        {"0 ", std::string(1, static_cast<char>(20 ^ 'A'))},
        {"be", "\xFF"},  // lower-case digits are hexadecimal too
        {"0020X", "AB"},
        {"7", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordScramble(c.Stored, false, "Abc"), c.Decoded) << c.Stored;
    }
}

TEST(PasswordScrambleTest, EveryByteAndCyrillicTextSurviveARoundTrip) {
    // All 256 byte values, including NUL and bytes that are not valid UTF-8.
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte) {
        allBytes += static_cast<char>(byte);
    }
    // Both texts must come back unchanged with the built-in key, and the stored form must be
    // exactly twice as long and use only upper-case hex digits.
    for (const std::string& text : {allBytes, CyrillicPassword}) {
        const std::string stored = PasswordScramble(text, true, BuiltInPasswordKey);
        EXPECT_EQ(stored.size(), text.size() * 2);
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(PasswordScramble(stored, false, BuiltInPasswordKey), text);
    }
}

// A key from SITEWEND_PASSWORD_KEY is used only when it is exactly three ASCII letters, in either
// case. Empty text, two or four letters, a digit, a space, or two Cyrillic letters (four bytes)
// all fall back to BuiltInPasswordKey.
TEST(PasswordScrambleTest, KeyComesFromTheEnvironmentOnlyWhenItIsThreeAsciiLetters) {
    const struct {
        const char* Environment;
        std::string Expected;
    } cases[] = {
        {nullptr, std::string(BuiltInPasswordKey)},
        {"Xyz", "Xyz"},
        {"QQQ", "QQQ"},
        {"", std::string(BuiltInPasswordKey)},
        {"ab", std::string(BuiltInPasswordKey)},
        {"abcd", std::string(BuiltInPasswordKey)},
        {"a1c", std::string(BuiltInPasswordKey)},
        {"a c", std::string(BuiltInPasswordKey)},
        {"жж", std::string(BuiltInPasswordKey)},
    };
    for (const auto& c : cases) {
        // A fresh guard for each case, so the variable is restored before the next case sets it.
        TPasswordKeyGuard key(c.Environment);
        EXPECT_EQ(PasswordScrambleKey(), c.Expected) << (c.Environment ? c.Environment : "unset");
        // PasswordScramble without a key argument must use the same key that PasswordScrambleKey
        // reports.
        EXPECT_EQ(PasswordScramble("secret", true), PasswordScramble("secret", true, c.Expected));
    }
    // Different keys must give different stored text for the same password, so the environment key
    // changes what is written.
    EXPECT_NE(PasswordScramble("secret", true, "Xyz"),
              PasswordScramble("secret", true, BuiltInPasswordKey));
    // An unusable key given directly is replaced by the built-in one.
    EXPECT_EQ(PasswordScramble("secret", true, "no"),
              PasswordScramble("secret", true, BuiltInPasswordKey));
}

// ---- The INI document ----

using IniFileTest = SettingsFileTest;

// A missing file is not an error: State is Missing, every read returns the caller's default, and
// the text is empty.
TEST_F(IniFileTest, MissingFileIsAnEmptyDocumentWithDefaults) {
    const TIniFile ini(Path);
    EXPECT_EQ(ini.State(), TIniFileState::Missing);
    EXPECT_EQ(ini.ReadString("Proxy", "PROXY_ADDR", "none"), "none");
    EXPECT_EQ(ini.ReadInteger("Proxy", "PROXY_PORT", 3180), 3180);
    EXPECT_TRUE(ini.ReadBool("Search", "STRIP_TAGS", true));
    EXPECT_EQ(ini.Text(), "");
}

// Section and key names match without regard to ASCII case. Spaces and tabs are trimmed around
// names, inside section brackets and around values.
TEST_F(IniFileTest, SectionsAndKeysIgnoreAsciiCaseAndBlanksAroundNamesAndValues) {
    WriteFile(Path,
              "[proxy]\n"
              "  Proxy_Addr =  host.example \n"
              "[ DOWNLOAD ]\n"
              "threads\t=\t4\n");
    const TIniFile ini(Path);
    EXPECT_EQ(ini.State(), TIniFileState::Read);
    EXPECT_EQ(ini.ReadString("Proxy", "PROXY_ADDR", ""), "host.example");
    EXPECT_EQ(ini.ReadString("PROXY", "proxy_addr", ""), "host.example");
    EXPECT_EQ(ini.ReadInteger("Download", "THREADS", 6), 4);
    // A key is only found in the section where it appears, so THREADS under [proxy] does not
    // exist.
    EXPECT_EQ(ini.ReadInteger("Proxy", "THREADS", 6), 6) << "a key belongs to its own section";
}

// Lines before any section, lines starting with ';' or '#', lines without '=' and lines with an
// empty name are ignored. When a key or a section appears twice, differing only in case, the first
// one wins. The second [s] is not merged, so LATER, which exists only there, is not found.
TEST_F(IniFileTest, OnlyTheFirstMatchingSectionAndKeyCountAndOtherLinesAreIgnored) {
    WriteFile(Path,
              "KEY=before any section\n"
              "; KEY=comment\n"
              "[S]\n"
              "# KEY=comment\n"
              "no equals sign here\n"
              "=no name\n"
              "KEY=first\n"
              "key=second\n"
              "[s]\n"
              "KEY=other section\n"
              "LATER=other section\n");
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("S", "KEY", "-"), "first");
    EXPECT_EQ(ini.ReadString("S", "LATER", "-"), "-");
    // An empty key name never matches, not even the "=no name" line.
    EXPECT_EQ(ini.ReadString("S", "", "-"), "-");
}

// ReadBool follows ReadInteger: any integer other than 0 is true, including -1 and the hex forms,
// and "$0" is false. Text that is not an integer, even "true", gives the default.
TEST_F(IniFileTest, IntegersAndBooleansFallBackToTheirDefaultWhenNotAnInteger) {
    const struct {
        const char* Value;
        int Integer;     // read with default 99
        bool WhenTrue;   // read with default true
        bool WhenFalse;  // read with default false
    } cases[] = {
        {"1", 1, true, true},      {"0", 0, false, false},   {"2", 2, true, true},
        {"-1", -1, true, true},    {"0x10", 16, true, true}, {"$10", 16, true, true},
        {"$0", 0, false, false},   {"", 99, true, false},    {"abc", 99, true, false},
        {"true", 99, true, false},
    };
    // The file is rewritten for each case and read through a new TIniFile, so no value carries
    // over.
    for (const auto& c : cases) {
        WriteFile(Path, std::string("[S]\nK=") + c.Value + "\n");
        const TIniFile ini(Path);
        EXPECT_EQ(ini.ReadInteger("S", "K", 99), c.Integer) << "\"" << c.Value << "\"";
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.WhenTrue) << "\"" << c.Value << "\"";
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.WhenFalse) << "\"" << c.Value << "\"";
    }
}

TEST_F(IniFileTest, StringsAreCutTo2047BytesWithoutSplittingAUtf8Letter) {
    const std::string ascii(3000, 'a');
    std::string cyrillic;
    // Two bytes per letter, so the loop stops at exactly 3000 bytes.
    while (cyrillic.size() < 3000) {
        cyrillic += "ж";
    }
    WriteFile(Path, "[S]\nASCII=" + ascii + "\nCYRILLIC=" + cyrillic + "\n");
    const TIniFile ini(Path);
    // Plain ASCII is cut at exactly 2047 bytes.
    EXPECT_EQ(ini.ReadString("S", "ASCII", ""), ascii.substr(0, 2047));
    // 2047 bytes would end in the middle of a two-byte letter.
    EXPECT_EQ(ini.ReadString("S", "CYRILLIC", ""), cyrillic.substr(0, 2046));
}

TEST_F(IniFileTest, WritingUpdatesInPlaceAndKeepsEveryOtherLine) {
    // The file starts with a UTF-8 byte order mark, uses CRLF endings, and has no line break after
    // its last line.
    WriteFile(Path,
              "\xEF\xBB\xBF; hand-written notes\r\n"
              "[Download]\r\n"
              "threads = 4\r\n"
              "UNKNOWN=kept\r\n"
              "\r\n"
              "[Other]\r\n"
              "X=1");
    // Writes go to the in-memory text until UpdateFile is called.
    TIniFile ini(Path);
    // The section matches case-insensitively, so the existing [Download] line is updated in place,
    // not duplicated, and the key name is rewritten as given.
    ASSERT_TRUE(ini.WriteInteger("DOWNLOAD", "THREADS", 6));
    // A new key is appended at the end of its section, before the blank line that separates
    // sections.
    ASSERT_TRUE(ini.WriteBool("Download", "USE_CACHE", true));
    // A new section is appended at the end of the text. The last line, which had no break, gets a
    // plain "\n", while the new lines follow the file's CRLF.
    ASSERT_TRUE(ini.WriteString("Search", "NAME", "значення"));
    EXPECT_EQ(ini.Text(),
              "\xEF\xBB\xBF; hand-written notes\r\n"
              "[Download]\r\n"
              "THREADS=6\r\n"
              "UNKNOWN=kept\r\n"
              "USE_CACHE=1\r\n"
              "\r\n"
              "[Other]\r\n"
              "X=1\n"
              "\r\n"
              "[Search]\r\n"
              "NAME=значення\r\n");
    // The reread proves that the byte order mark and the CRLF endings do not get in the way of the
    // reader.
    ASSERT_TRUE(ini.UpdateFile(true));
    const TIniFile reread(Path);
    EXPECT_EQ(reread.ReadInteger("Download", "THREADS", 0), 6);
    EXPECT_EQ(reread.ReadString("Other", "X", ""), "1");
    EXPECT_EQ(reread.ReadString("Search", "NAME", ""), "значення");
}

TEST_F(IniFileTest, RefusesNamesAndValuesThatWouldReadBackAsSomethingElse) {
    // Each case would read back as a different key or section. A line break in a value or a
    // section would start a new line. A key with '=' would split in the wrong place. A key
    // starting with '[', ';', '#' or a blank would be read as a section header, a comment or a
    // trimmed name. An empty section or key cannot be read at all.
    const struct {
        std::string Section;
        std::string Key;
        std::string Value;
    } cases[] = {
        {"S", "K", "line\nINJECTED=1"},
        {"S", "K", "carriage\rreturn"},
        {"S", "K", std::string("nul\0byte", 8)},
        {"S", "K=V", "x"},
        {"S", "[K", "x"},
        {"S", ";K", "x"},
        {"S", "#K", "x"},
        {"S", " K", "x"},
        {"S", "", "x"},
        {"S]", "K", "x"},
        {"", "K", "x"},
        {"S\n", "K", "x"},
    };
    WriteFile(Path, "[S]\nK=old\n");
    TIniFile ini(Path);
    for (const auto& c : cases) {
        EXPECT_FALSE(ini.WriteString(c.Section, c.Key, c.Value)) << c.Section << "/" << c.Key;
    }
    // The text is byte-identical after all the refusals, so a refused write leaves no partial
    // line.
    EXPECT_EQ(ini.Text(), "[S]\nK=old\n");
}

TEST_F(IniFileTest, AnythingThatCannotBeReadGivesDefaultsAndIsNeverReplaced) {
    // A folder, a FIFO and a file larger than MaxIniFileSize are all Unreadable. Reads give
    // defaults, and writes to the in-memory text still succeed, but UpdateFile refuses, so the
    // path keeps its type.
    const struct {
        const char* Name;
        std::function<void(const fs::path&)> Make;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"an oversized file",
         [](const fs::path& p) {
             WriteFile(p, "[Download]\nTHREADS=4\n");
             // One byte over the limit. resize_file pads with zero bytes, and the valid text at
             // the start would otherwise parse.
             fs::resize_file(p, MaxIniFileSize + 1);
         }},
    };
    for (const auto& c : cases) {
        // Removes whatever the previous case made before the next one is built.
        fs::remove_all(Path);
        c.Make(Path);
        TIniFile ini(Path);
        EXPECT_EQ(ini.State(), TIniFileState::Unreadable) << c.Name;
        EXPECT_EQ(ini.ReadInteger("Download", "THREADS", 6), 6) << c.Name;
        const auto typeBefore = fs::status(Path).type();
        // This write succeeding shows that the refusal comes from UpdateFile alone.
        ASSERT_TRUE(ini.WriteInteger("Download", "THREADS", 8));
        EXPECT_FALSE(ini.UpdateFile(true)) << c.Name;
        EXPECT_EQ(fs::status(Path).type(), typeBefore) << c.Name;
    }
    // The oversized file from the last case keeps its size, so it was neither rewritten nor
    // truncated.
    EXPECT_EQ(fs::file_size(Path), MaxIniFileSize + 1);
}

// ---- Loading the settings ----

using SettingsLoadTest = SettingsFileTest;

TEST_F(SettingsLoadTest, MissingFileGivesTheDefaultsAndLeavesTheSearchDepthAlone) {
    // SearchDepth is set apart from the stored fields, to show that loading resets every stored
    // field but leaves this one alone.
    TSettings settings = NonDefaultSettings();
    settings.SearchDepth = "7";
    EXPECT_EQ(LoadSettings(Path, settings), TIniFileState::Missing);
    TSettings expected;
    expected.SearchDepth = "7";
    EXPECT_EQ(settings, expected);
    // These pin the defaults that later tests rely on, such as ProxyType 2, port 3180, 6 threads
    // and a timeout of 30.
    EXPECT_EQ(expected.ProxyType, 2);
    EXPECT_EQ(expected.ProxyPort, "3180");
    EXPECT_EQ(expected.LinkWalk, 0);
    EXPECT_EQ(expected.Repetitions, "3");
    EXPECT_EQ(expected.Threads, "6");
    EXPECT_EQ(expected.TimeOut, "30");
    EXPECT_TRUE(expected.AllowRedirection);
    EXPECT_FALSE(expected.UseCache);
    EXPECT_FALSE(expected.ObeyRobots);
    EXPECT_EQ(expected.RequestsPerSecond, "0");
    EXPECT_EQ(expected.UserAgent, DefaultAgent);
    EXPECT_EQ(expected.ShowWordsBefore, "3");
    EXPECT_EQ(expected.ShowWordsAfter, "3");
    EXPECT_TRUE(expected.StripTags);
    EXPECT_FALSE(expected.MatchCase);
    EXPECT_FALSE(expected.WholeWords);
    EXPECT_EQ(expected.DefaultEncoding, "windows-1252");
    EXPECT_EQ(expected.LanguageId, 1033);
    // Loading never creates the file, even when it is missing.
    EXPECT_FALSE(fs::exists(Path)) << "loading creates no file";
}

TEST_F(SettingsLoadTest, EachKeyFollowsItsRules) {
    // Rules shown by the cases: PROXY_TYPE keeps 0 and 1 but rejects 7 and -1, and LINK_WALK keeps
    // 2 but rejects 3 and -1. Integer texts are normalised to decimal, so 0x1F90 loads as "8080"
    // and $10 as "16". STREAMS keeps 8 and 128 but rejects 0, 129 and words. REPETITIONS keeps -4.
    // A key under the wrong section, such as THREADS under [Main], is ignored.
    const struct {
        const char* File;
        // Booleans take any integer, so USE_CACHE=5 is true, while "yes" and "on" keep the
        // default. A rate is normalised to its shortest decimal with a point: " 1,25\t" loads as
        // "1.25" and 007 as "7". An encoding is canonicalised, so " cp1251 " becomes windows-1251,
        // while latin1, an empty name or an unknown name keeps the default. A blank agent keeps
        // the default.
        std::function<void(TSettings&)> Expect;  // applied to the defaults
    } cases[] = {
        {"[Proxy]\nPROXY_TYPE=7", [](TSettings&) {}},
        {"[Proxy]\nPROXY_TYPE=-1", [](TSettings&) {}},
        {"[Proxy]\nPROXY_TYPE=0", [](TSettings& s) { s.ProxyType = 0; }},
        {"[Proxy]\nPROXY_TYPE=1", [](TSettings& s) { s.ProxyType = 1; }},
        {"[Proxy]\nPROXY_TYPE=$1", [](TSettings& s) { s.ProxyType = 1; }},
        {"[Links]\nLINK_WALK=-1", [](TSettings&) {}},
        {"[Links]\nLINK_WALK=3", [](TSettings&) {}},
        {"[Links]\nLINK_WALK=2", [](TSettings& s) { s.LinkWalk = 2; }},
        {"[Proxy]\nPROXY_PORT=0x1F90", [](TSettings& s) { s.ProxyPort = "8080"; }},
        {"[Proxy]\nPROXY_PORT=port", [](TSettings&) {}},
        {"[Download]\nTHREADS=abc", [](TSettings&) {}},
        {"[Download]\nTHREADS=12", [](TSettings& s) { s.Threads = "12"; }},
        {"[Download]\nSTREAMS=8", [](TSettings& s) { s.StreamsPerConnection = 8; }},
        {"[Download]\nSTREAMS=128", [](TSettings& s) { s.StreamsPerConnection = 128; }},
        {"[Download]\nSTREAMS=129", [](TSettings&) {}},
        {"[Download]\nSTREAMS=0", [](TSettings&) {}},
        {"[Download]\nSTREAMS=many", [](TSettings&) {}},
        {"[Download]\nTIME_OUT=0x10", [](TSettings& s) { s.TimeOut = "16"; }},
        {"[Download]\nTIME_OUT=$10", [](TSettings& s) { s.TimeOut = "16"; }},
        {"[Download]\nTIME_OUT=", [](TSettings&) {}},
        {"[Download]\nREPETITIONS=-4", [](TSettings& s) { s.Repetitions = "-4"; }},
        {"[download]\ntime_out=5\nthreads=2",
         [](TSettings& s) {
             // Lower-case section and key names load just like upper-case ones.
             s.TimeOut = "5";
             s.Threads = "2";
         }},
        {"[Main]\nTHREADS=2", [](TSettings&) {}},
        {"[Download]\nALLOW_REDIRECTION=0", [](TSettings& s) { s.AllowRedirection = false; }},
        {"[Download]\nALLOW_REDIRECTION=no", [](TSettings&) {}},
        {"[Download]\nUSE_CACHE=5", [](TSettings& s) { s.UseCache = true; }},
        {"[Download]\nUSE_CACHE=yes", [](TSettings&) {}},
        {"[Download]\nOBEY_ROBOTS=1", [](TSettings& s) { s.ObeyRobots = true; }},
        {"[Download]\nOBEY_ROBOTS=yes", [](TSettings&) {}},
        {"[Download]\nREQUESTS_PER_SECOND=0.5", [](TSettings& s) { s.RequestsPerSecond = "0.5"; }},
        {"[Download]\nREQUESTS_PER_SECOND= 1,25\t",
         [](TSettings& s) { s.RequestsPerSecond = "1.25"; }},
        {"[Download]\nREQUESTS_PER_SECOND=007", [](TSettings& s) { s.RequestsPerSecond = "7"; }},
        {"[Download]\nREQUESTS_PER_SECOND=fast", [](TSettings&) {}},
        {"[Download]\nREQUESTS_PER_SECOND=-2", [](TSettings&) {}},
        {"[Download]\nREQUESTS_PER_SECOND=1e3", [](TSettings&) {}},
        {"[Download]\nREQUESTS_PER_SECOND=", [](TSettings&) {}},
        {"[Download]\nUSER_AGENT=Sitewend/9 (site search)",
         [](TSettings& s) { s.UserAgent = "Sitewend/9 (site search)"; }},
        {"[Download]\nUSER_AGENT=", [](TSettings&) {}},
        {"[Download]\nUSER_AGENT= \t ", [](TSettings&) {}},
        {"[Search]\nSTRIP_TAGS=0", [](TSettings& s) { s.StripTags = false; }},
        {"[Search]\nMATCH_CASE=1", [](TSettings& s) { s.MatchCase = true; }},
        {"[Search]\nMATCH_CASE=yes", [](TSettings&) {}},
        {"[Search]\nWHOLE_WORDS=1", [](TSettings& s) { s.WholeWords = true; }},
        {"[Search]\nWHOLE_WORDS=on", [](TSettings&) {}},
        {"[Search]\nDEFAULT_ENCODING=KOI8-R", [](TSettings& s) { s.DefaultEncoding = "KOI8-R"; }},
        {"[Search]\nDEFAULT_ENCODING= cp1251 ",
         [](TSettings& s) { s.DefaultEncoding = "windows-1251"; }},
        {"[Search]\nDEFAULT_ENCODING=latin1", [](TSettings&) {}},
        {"[Search]\nDEFAULT_ENCODING=", [](TSettings&) {}},
        {"[Search]\nDEFAULT_ENCODING=klingon-8", [](TSettings&) {}},
        {"[Search]\nSHOW_WORDS_BEFORE=$A\nSHOW_WORDS_AFTER=0",
         [](TSettings& s) {
             // $A is hexadecimal 10, loaded as the decimal text "10". A count of 0 is kept, so
             // zero words after a match is allowed.
             s.ShowWordsBefore = "10";
             s.ShowWordsAfter = "0";
         }},
        {"[Download]\nCASH_DIRECTORY=/data/кеш ",
         [](TSettings& s) { s.CashDirectory = "/data/кеш"; }},
        {"[Main]\nLANGUAGE_ID=1049", [](TSettings& s) { s.LanguageId = 1049; }},
        {"[Proxy]\nPROXY_ADDR=p.example\nPROXY_USER=me",
         [](TSettings& s) {
             // Proxy address and user are plain strings, taken as written apart from trimming.
             s.ProxyAddr = "p.example";
             s.ProxyUser = "me";
         }},
    };
    // WriteFile replaces the whole file for each case, so no case leaks into the next.
    for (const auto& c : cases) {
        WriteFile(Path, c.File);
        // Loading starts from values other than the defaults, to prove that every field is reset
        // and not only those named in the file.
        TSettings loaded = NonDefaultSettings();
        EXPECT_EQ(LoadSettings(Path, loaded), TIniFileState::Read);
        TSettings expected;
        c.Expect(expected);
        EXPECT_EQ(loaded, expected) << c.File;
    }
}

TEST_F(SettingsLoadTest, ALongStringIsCutTo2047Characters) {
    // The value is cut to 2047 bytes counting the leading '/', so 2046 'd's remain.
    WriteFile(Path, "[Download]\nCASH_DIRECTORY=/" + std::string(2999, 'd') + "\n");
    TSettings settings;
    LoadSettings(Path, settings);
    EXPECT_EQ(settings.CashDirectory, "/" + std::string(2046, 'd'));
}

TEST_F(SettingsLoadTest, AFileThatCannotBeReadGivesTheDefaults) {
    // A folder at the settings path cannot be read as a file.
    fs::create_directory(Path);
    TSettings settings = NonDefaultSettings();
    EXPECT_EQ(LoadSettings(Path, settings), TIniFileState::Unreadable);
    // Unreadable resets every field to its default, as a missing file does, including the
    // SearchDepth that NonDefaultSettings leaves unset.
    EXPECT_EQ(settings, TSettings{});
}

// ---- Saving the settings ----

using SettingsSaveTest = SettingsFileTest;

TEST_F(SettingsSaveTest, DefaultsFromNothingGiveExactlyThisFile) {
    // From no file at all, sections are written in the order Proxy, Links, Download, Search, Main,
    // with "\n" endings and a blank line between sections. Empty strings are still written as
    // KEY=, and an empty password is stored as nothing.
    ASSERT_TRUE(SaveSettings(Path, TSettings{}));
    EXPECT_EQ(ReadFile(Path),
              "[Proxy]\n"
              "PROXY_TYPE=2\n"
              "PROXY_ADDR=\n"
              "PROXY_PORT=3180\n"
              "PROXY_USER=\n"
              "PROXY_PWD=\n"
              "\n"
              "[Links]\n"
              "LINK_WALK=0\n"
              "\n"
              "[Download]\n"
              "REPETITIONS=3\n"
              "THREADS=6\n"
              "STREAMS=32\n"
              "TIME_OUT=30\n"
              "CASH_DIRECTORY=\n"
              "USE_CACHE=0\n"
              "ALLOW_REDIRECTION=1\n"
              "OBEY_ROBOTS=0\n"
              "REQUESTS_PER_SECOND=0\n"
              "USER_AGENT=Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)\n"
              "\n"
              "[Search]\n"
              "SHOW_WORDS_BEFORE=3\n"
              "SHOW_WORDS_AFTER=3\n"
              "STRIP_TAGS=1\n"
              "MATCH_CASE=0\n"
              "WHOLE_WORDS=0\n"
              "DEFAULT_ENCODING=windows-1252\n"
              "\n"
              "[Main]\n"
              "LANGUAGE_ID=1033\n");
}

TEST_F(SettingsSaveTest, EverySettingSurvivesSaveAndLoad) {
    // SearchDepth 9 is never written. The two substring checks confirm that neither its key nor
    // its value appears in the file.
    TSettings saved = NonDefaultSettings();
    saved.SearchDepth = "9";
    ASSERT_TRUE(SaveSettings(Path, saved));
    TSettings loaded;
    EXPECT_EQ(LoadSettings(Path, loaded), TIniFileState::Read);
    saved.SearchDepth = loaded.SearchDepth;  // not stored
    EXPECT_EQ(loaded, saved);
    EXPECT_THAT(ReadFile(Path), Not(HasSubstr("SEARCH_DEPTH")));
    EXPECT_THAT(ReadFile(Path), Not(HasSubstr("=9\n")));
}

TEST_F(SettingsSaveTest, TextsThatAreNotIntegersAreWrittenAsTheirKeyDefaults) {
    // Integer fields whose text does not parse are saved as the key's default: 3180, 3, 6, 30 and
    // 3. "$C" is valid hex and is saved as the decimal 12.
    TSettings settings;
    settings.ProxyPort = "x";
    settings.Repetitions = "";
    settings.Threads = "abc";
    settings.TimeOut = "1.5";
    settings.ShowWordsBefore = "few";
    settings.ShowWordsAfter = "$C";
    // Defaults in the model would hide a missing fallback, so the file starts out different.
    WriteFile(Path,
              "[Proxy]\nPROXY_PORT=1\n[Download]\nREPETITIONS=1\nTHREADS=1\nTIME_OUT=1\n"
              "[Search]\nSHOW_WORDS_BEFORE=1\nSHOW_WORDS_AFTER=1\n");
    ASSERT_TRUE(SaveSettings(Path, settings));
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("Proxy", "PROXY_PORT", ""), "3180");
    EXPECT_EQ(ini.ReadString("Download", "REPETITIONS", ""), "3");
    EXPECT_EQ(ini.ReadString("Download", "THREADS", ""), "6");
    EXPECT_EQ(ini.ReadString("Download", "TIME_OUT", ""), "30");
    EXPECT_EQ(ini.ReadString("Search", "SHOW_WORDS_BEFORE", ""), "3");
    EXPECT_EQ(ini.ReadString("Search", "SHOW_WORDS_AFTER", ""), "12");
    // WordsBeforeCount and WordsAfterCount apply the same fallback and parsing as the save does.
    EXPECT_EQ(WordsBeforeCount(settings), 3);
    EXPECT_EQ(WordsAfterCount(settings), 12);
}

TEST_F(SettingsSaveTest, ARateIsWrittenAsItsDecimalAnythingElseAsNoLimitABlankAgentAsTheDefault) {
    // Each typed rate is saved as the shortest decimal of its value, with a comma read as a point
    // and blanks trimmed, so "2.50" is saved as 2.5. Anything that is not a rate is saved as "0".
    // Reloading must give exactly the stored text.
    const struct {
        const char* Typed;
        const char* Stored;
    } cases[] = {
        {"0.5", "0.5"}, {"0,25", "0.25"}, {" 3 ", "3"}, {"2.50", "2.5"},
        {".5", "0.5"},  {"fast", "0"},    {"-1", "0"},  {"1e2", "0"},
        {"0x10", "0"},  {"1.2.3", "0"},   {"", "0"},
    };
    for (const auto& c : cases) {
        // The file starts out with other values, so that a missing fallback shows.
        WriteFile(Path, "[Download]\nREQUESTS_PER_SECOND=9\nUSER_AGENT=old\n");
        TSettings settings;
        settings.RequestsPerSecond = c.Typed;
        // A single space counts as blank, so the old agent in the file is replaced by
        // DefaultAgent.
        settings.UserAgent = " ";
        ASSERT_TRUE(SaveSettings(Path, settings)) << c.Typed;
        const TIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("Download", "REQUESTS_PER_SECOND", ""), c.Stored) << c.Typed;
        EXPECT_EQ(ini.ReadString("Download", "USER_AGENT", ""), DefaultAgent) << c.Typed;
        TSettings loaded;
        LoadSettings(Path, loaded);
        EXPECT_EQ(loaded.RequestsPerSecond, c.Stored) << c.Typed;
    }
}

TEST_F(SettingsSaveTest, ADefaultEncodingIsStoredAsItsCanonicalNameAnUnknownOneAsWindows1252) {
    // DefaultEncodingOf trims blanks and maps known aliases to one canonical name, as utf8 to
    // UTF-8 and gb2312 to GBK. An unknown name, including ISO-8859-1, the empty string and a
    // Cyrillic word, becomes windows-1252. Saving writes, and loading reads, that same canonical
    // name.
    const struct {
        const char* Typed;
        const char* Stored;
    } cases[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {" Windows-1251\t", "windows-1251"},
        {"koi8-r", "KOI8-R"},
        {"x-sjis", "Shift_JIS"},
        {"gb2312", "GBK"},
        {"ISO-8859-1", "windows-1252"},
        {"", "windows-1252"},
        {"кирилиця", "windows-1252"},
        {"utf-9", "windows-1252"},
    };
    for (const auto& c : cases) {
        // The file starts out with another value, so that a missing fallback shows.
        WriteFile(Path, "[Search]\nDEFAULT_ENCODING=EUC-KR\n");
        TSettings settings;
        settings.DefaultEncoding = c.Typed;
        EXPECT_EQ(DefaultEncodingOf(settings), c.Stored) << c.Typed;
        ASSERT_TRUE(SaveSettings(Path, settings)) << c.Typed;
        const TIniFile ini(Path);
        EXPECT_EQ(ini.ReadString("Search", "DEFAULT_ENCODING", ""), c.Stored) << c.Typed;
        TSettings loaded;
        LoadSettings(Path, loaded);
        EXPECT_EQ(loaded.DefaultEncoding, c.Stored) << c.Typed;
    }
}

TEST(OfferedEncodingsTest, WindowsLatinFirstAndEveryEntryItsOwnCanonicalName) {
    // windows-1252, the default, comes first. Every offered name must be its own canonical form
    // and appear exactly once, so a name picked from the list is saved unchanged.
    const std::vector<std::string> offered = OfferedEncodings();
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), TSettings{}.DefaultEncoding);
    for (const char* expected : {"UTF-8", "windows-1251", "KOI8-R", "ISO-8859-2", "ISO-8859-15",
                                 "Shift_JIS", "EUC-JP", "GBK", "Big5", "EUC-KR"}) {
        EXPECT_NE(std::find(offered.begin(), offered.end(), expected), offered.end()) << expected;
    }
    for (const std::string& name : offered) {
        TSettings settings;
        settings.DefaultEncoding = name;
        EXPECT_EQ(DefaultEncodingOf(settings), name);
        EXPECT_EQ(std::count(offered.begin(), offered.end(), name), 1) << name;
    }
}

TEST_F(SettingsSaveTest, ALineBreakInTheUserAgentIsNotStored) {
    TSettings settings;
    // The CRLF would end the value and start a line of its own in the file, so saving must fail
    // and name the key in the error.
    settings.UserAgent = "Probe/1.0\r\nX-Injected: 1";
    std::string error;
    EXPECT_FALSE(SaveSettings(Path, settings, &error));
    EXPECT_THAT(error, HasSubstr("USER_AGENT"));
    EXPECT_THAT(ReadFile(Path), Not(HasSubstr("X-Injected")));
    TSettings loaded;
    LoadSettings(Path, loaded);
    // Reloading yields DefaultAgent, so nothing of the refused value was kept.
    EXPECT_EQ(loaded.UserAgent, DefaultAgent);
}

TEST_F(SettingsSaveTest, AnExistingFileKeepsItsOrderAndEveryForeignLine) {
    // An existing file keeps its comment, its foreign [Extra] section and its section order.
    // Existing keys are updated in place, with their names rewritten in upper case. Stored keys
    // missing from an existing section are appended to that section. Missing sections are appended
    // after the existing ones in save order: Proxy, Links, Search.
    WriteFile(Path,
              "; kept\n"
              "[Main]\n"
              "LANGUAGE_ID=1058\n"
              "[Extra]\n"
              "KEY=kept\n"
              "[Download]\n"
              "threads=2\n");
    TSettings settings;
    settings.Threads = "4";
    settings.LanguageId = 1049;
    ASSERT_TRUE(SaveSettings(Path, settings));
    EXPECT_EQ(ReadFile(Path),
              "; kept\n"
              "[Main]\n"
              "LANGUAGE_ID=1049\n"
              "[Extra]\n"
              "KEY=kept\n"
              "[Download]\n"
              "THREADS=4\n"
              "REPETITIONS=3\n"
              "STREAMS=32\n"
              "TIME_OUT=30\n"
              "CASH_DIRECTORY=\n"
              "USE_CACHE=0\n"
              "ALLOW_REDIRECTION=1\n"
              "OBEY_ROBOTS=0\n"
              "REQUESTS_PER_SECOND=0\n"
              "USER_AGENT=Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)\n"
              "\n"
              "[Proxy]\n"
              "PROXY_TYPE=2\n"
              "PROXY_ADDR=\n"
              "PROXY_PORT=3180\n"
              "PROXY_USER=\n"
              "PROXY_PWD=\n"
              "\n"
              "[Links]\n"
              "LINK_WALK=0\n"
              "\n"
              "[Search]\n"
              "SHOW_WORDS_BEFORE=3\n"
              "SHOW_WORDS_AFTER=3\n"
              "STRIP_TAGS=1\n"
              "MATCH_CASE=0\n"
              "WHOLE_WORDS=0\n"
              "DEFAULT_ENCODING=windows-1252\n");
}

TEST_F(SettingsSaveTest, ACyrillicPasswordIsStoredScrambledAndComesBackUnchanged) {
    // The fixture leaves no environment key, so the stored line must be the scramble with the
    // built-in key. Neither the whole password nor its first word may appear in the file.
    TSettings saved;
    saved.ProxyPwd = CyrillicPassword;
    ASSERT_TRUE(SaveSettings(Path, saved));
    const std::string file = ReadFile(Path);
    EXPECT_THAT(file,
                HasSubstr("PROXY_PWD=" +
                          PasswordScramble(CyrillicPassword, true, BuiltInPasswordKey) + "\n"));
    EXPECT_THAT(file, Not(HasSubstr(CyrillicPassword)));
    EXPECT_THAT(file, Not(HasSubstr("Пароль")));
    TSettings loaded;
    LoadSettings(Path, loaded);
    EXPECT_EQ(loaded.ProxyPwd, CyrillicPassword);
}

TEST_F(SettingsSaveTest, ThePasswordKeyFromTheEnvironmentIsUsedOnBothSides) {
    TSettings saved;
    saved.ProxyPwd = CyrillicPassword;
    {
        // A save and a load under the same environment key must round-trip.
        TPasswordKeyGuard key("Xyz");
        ASSERT_TRUE(SaveSettings(Path, saved));
        EXPECT_THAT(ReadFile(Path),
                    HasSubstr("PROXY_PWD=" + PasswordScramble(CyrillicPassword, true, "Xyz")));
        TSettings loaded;
        LoadSettings(Path, loaded);
        EXPECT_EQ(loaded.ProxyPwd, CyrillicPassword);
    }
    // Outside the guard the variable is unset again, so loading uses the built-in key and gets
    // different text.
    TSettings withBuiltInKey;
    LoadSettings(Path, withBuiltInKey);
    EXPECT_NE(withBuiltInKey.ProxyPwd, CyrillicPassword);
    {
        // An invalid key makes saving fall back to the built-in key as well.
        TPasswordKeyGuard key("1xz");  // invalid: the built-in key is used
        ASSERT_TRUE(SaveSettings(Path, saved));
        EXPECT_THAT(
            ReadFile(Path),
            HasSubstr("PROXY_PWD=" + PasswordScramble(CyrillicPassword, true, BuiltInPasswordKey)));
    }
}

TEST_F(SettingsSaveTest, TheFileIsReadableByItsOwnerOnlyAlsoWhenItExistedBefore) {
    // A new file is created with mode 0600.
    ASSERT_TRUE(SaveSettings(Path, TSettings{}));
    EXPECT_EQ(ModeOf(Path), 0600u);
    fs::permissions(Path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    ASSERT_EQ(ModeOf(Path), 0644u);
    // An existing file with mode 0644 also ends up 0600, so its wider permissions are not kept.
    // The single folder entry shows that no temporary file remains.
    ASSERT_TRUE(SaveSettings(Path, NonDefaultSettings()));
    EXPECT_EQ(ModeOf(Path), 0600u);
    EXPECT_EQ(EntriesIn(Folder), 1u) << "no temporary file is left behind";
}

TEST_F(SettingsSaveTest, AFailedWriteLeavesTheOldFileWhole) {
    ASSERT_TRUE(SaveSettings(Path, NonDefaultSettings()));
    const std::string before = ReadFile(Path);
    // Each case breaks writing, saves, and then mends. The save must fail and leave the old file
    // byte-identical. The error must name the path but not the password, and no extra file may be
    // left in the folder.
    const struct {
        const char* Name;
        std::function<bool()> Applies;
        std::function<void()> Break;
        std::function<void()> Mend;
    } cases[] = {
        {"read-only folder", [] { return geteuid() != 0; },
         [this] { fs::permissions(Folder, fs::perms::owner_write, fs::perm_options::remove); },
         [this] { fs::permissions(Folder, fs::perms::owner_write, fs::perm_options::add); }},
        // Stands in for a full disk, and also stops root, whom folder permissions do not stop.
        {"file size limit", [] { return true; },
         [] {
             // SIGXFSZ is ignored so that going over the limit makes the write fail with an error
             // instead of ending the test process.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             // 16 bytes is less than any full settings file, so the write fails partway through.
             limit.rlim_cur = 16;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit{};
             getrlimit(RLIMIT_FSIZE, &limit);
             // Raises the soft limit back to the hard limit, not to the value it had before Break.
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
    };
    // Counts the cases that applied. The final check requires at least one, so a run as root still
    // tests the size limit.
    int run = 0;
    for (const auto& c : cases) {
        if (!c.Applies()) {
            continue;
        }
        ++run;
        c.Break();
        std::string error;
        TSettings defaults;
        // A recognisable password lets the error text be searched for it.
        defaults.ProxyPwd = "secret-Ж";
        const bool saved = SaveSettings(Path, defaults, &error);
        // Mending comes before every check, so the folder and the limit are restored whatever the
        // result.
        c.Mend();
        EXPECT_FALSE(saved) << c.Name;
        EXPECT_EQ(ReadFile(Path), before) << c.Name;
        EXPECT_THAT(error, HasSubstr(Path.string())) << c.Name;
        EXPECT_THAT(error, Not(HasSubstr("secret"))) << c.Name;
        EXPECT_EQ(EntriesIn(Folder), 1u) << c.Name;
    }
    EXPECT_GE(run, 1);
}

TEST_F(SettingsSaveTest, AnUnreadableFileIsNotReplaced) {
    // A folder with content sits at the settings path.
    fs::create_directory(Path);
    WriteFile(Path / "inside", "x");
    std::string error;
    // The path is Unreadable, so the save refuses and keeps the folder and its contents. The error
    // says the file could not be read.
    EXPECT_FALSE(SaveSettings(Path, TSettings{}, &error));
    EXPECT_TRUE(fs::is_directory(Path));
    EXPECT_EQ(ReadFile(Path / "inside"), "x");
    EXPECT_THAT(error, HasSubstr("could not be read"));
}

TEST_F(SettingsSaveTest, ALineBreakInATextEndsTheSaveAtThatKey) {
    // Keys are written in save order, and the save stops at the first value with a line break.
    // PROXY_TYPE and the Download keys before CASH_DIRECTORY, such as THREADS, are stored.
    // STRIP_TAGS, which comes later, keeps the file's old 0. The bad value appears neither in the
    // file nor in the error, and the password does not appear in the error.
    WriteFile(Path, "[Proxy]\nPROXY_TYPE=0\n[Search]\nSTRIP_TAGS=0\n");
    TSettings settings;
    settings.ProxyType = 1;
    settings.ProxyPwd = "secret-Ж";
    settings.CashDirectory = "/tmp/a\nPROXY_TYPE=0";
    settings.StripTags = true;
    std::string error;
    EXPECT_FALSE(SaveSettings(Path, settings, &error));
    EXPECT_THAT(error, HasSubstr("CASH_DIRECTORY"));
    EXPECT_THAT(error, Not(HasSubstr("secret")));
    EXPECT_THAT(error, Not(HasSubstr("/tmp/a")));
    const TIniFile ini(Path);
    EXPECT_EQ(ini.ReadInteger("Proxy", "PROXY_TYPE", -1), 1) << "keys before it are stored";
    EXPECT_EQ(ini.ReadInteger("Download", "THREADS", -1), 6);
    EXPECT_EQ(ini.ReadInteger("Search", "STRIP_TAGS", -1), 0) << "keys after it are not";
    EXPECT_EQ(ini.ReadString("Download", "CASH_DIRECTORY", "none"), "none");
    EXPECT_THAT(ReadFile(Path), Not(HasSubstr("/tmp/a")));
}

TEST(SettingsPathTest, TheFileIsSitewendIniInTheProgramFolder) {
    const char* old = std::getenv("SITEWEND_HOME");
    // The variable is set by hand and restored right after the call, before any check, so a failed
    // expectation cannot leave it changed.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    const TTempFolder home("sitewend-home");
    setenv("SITEWEND_HOME", home.Path().c_str(), 1);
    const fs::path path = SettingsFilePath();
    if (saved) {
        setenv("SITEWEND_HOME", saved->c_str(), 1);
    } else {
        unsetenv("SITEWEND_HOME");
    }
    // The settings file is sitewend.ini directly inside the folder named by SITEWEND_HOME.
    EXPECT_EQ(path, home / "sitewend.ini");
}

TEST(StoredLanguageEntryTest, PicksTheStoredLanguageElseEntryOneElseTheBuiltIn) {
    // The result is the index of the first id equal to Stored. When none matches, it is 1 if the
    // list has at least two entries and 0 otherwise. For example, {1058, 1049} with 1033 gives 1,
    // and {1058} with 1033 gives 0.
    const struct {
        std::vector<int> Ids;
        int Stored;
        std::size_t Entry;
    } cases[] = {
        {{1058, 1049, 1033}, 1033, 2},
        {{1058, 1033, 1033}, 1033, 1},
        {{1058, 1049, 1033}, 1058, 0},
        {{1058, 1049}, 1033, 1},
        {{1058}, 1033, 0},
        {{1058}, 1058, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredLanguageEntry(c.Ids, c.Stored), c.Entry) << c.Stored;
    }
}

// ---- Pushing options into the crawler ----

class CrawlerSettingsTest : public ::testing::Test {
  protected:
    // Must come before Scan, which is built from it, because members are built in declaration
    // order.
    TEventLoop Loop;
    THttpScan Scan{Loop};
};

TEST_F(CrawlerSettingsTest, EveryCrawlerOptionReachesItsProperty) {
    TSettings settings = NonDefaultSettings();
    // Set here because NonDefaultSettings leaves it at its default. Every pushed property is then
    // checked, including the Cyrillic password and the non-ASCII agent, which must arrive
    // unchanged.
    settings.SearchDepth = "8";
    ApplyCrawlerSettings(settings, Scan);
    // ProxyType 1 arrives as PROXY_USEPROXY and LinkWalk 2 as scanInitialPath. The texts 8080, 5,
    // 10 and 45 arrive as integers.
    EXPECT_EQ(Scan.ProxyType(), PROXY_USEPROXY);
    EXPECT_EQ(Scan.ProxyAddress(), "proxy.example.org");
    EXPECT_EQ(Scan.ProxyPort(), 8080);
    EXPECT_EQ(Scan.ProxyUser(), "користувач");
    EXPECT_EQ(Scan.ProxyPassword(), CyrillicPassword);
    EXPECT_EQ(Scan.LinkScan(), scanInitialPath);
    EXPECT_EQ(Scan.Retries(), 5);
    EXPECT_EQ(Scan.ConcurrentDownloads(), 10);
    EXPECT_EQ(Scan.StreamsPerConnection(), 12);
    EXPECT_EQ(Scan.TimeOut(), 45);
    EXPECT_FALSE(Scan.AllowRedirect());
    EXPECT_TRUE(Scan.ObeyRobotsTxt());
    EXPECT_EQ(Scan.MaxRequestsPerSecond(), 0.5);
    EXPECT_EQ(Scan.Agent(), "Тестовий агент/2.0 (+http://127.0.0.1/)");
    EXPECT_EQ(Scan.DepthSearchLevel(), 8);
}

TEST_F(CrawlerSettingsTest, RobotsRateAndAgentReachTheCrawlerWithTheirFallbacks) {
    // A rate that is not valid or is negative is sent as 0, and a blank agent as DefaultAgent. A
    // comma works as the decimal point here too.
    const struct {
        bool Obey;
        const char* Rate;
        const char* Agent;
        double SentRate;
        std::string SentAgent;
    } cases[] = {
        {true, "0,5", "Probe/1.0", 0.5, "Probe/1.0"},
        {false, "3", "", 3, DefaultAgent},
        {true, "abc", " \t", 0, DefaultAgent},
        {false, "-2", "Sitewend/1", 0, "Sitewend/1"},
    };
    for (const auto& c : cases) {
        // The crawler first gets values that differ from every expected result, so a value that
        // was not pushed would show.
        Scan.SetObeyRobotsTxt(!c.Obey);
        Scan.SetMaxRequestsPerSecond(7);
        Scan.SetAgent("before");
        TSettings settings;
        settings.ObeyRobots = c.Obey;
        settings.RequestsPerSecond = c.Rate;
        settings.UserAgent = c.Agent;
        for (const TSettingsOption option :
             {TSettingsOption::ObeyRobots, TSettingsOption::RequestsPerSecond,
              TSettingsOption::UserAgent}) {
            ApplyCrawlerOption(option, settings, Scan);
        }
        EXPECT_EQ(Scan.ObeyRobotsTxt(), c.Obey) << c.Rate;
        EXPECT_EQ(Scan.MaxRequestsPerSecond(), c.SentRate) << c.Rate;
        EXPECT_EQ(Scan.Agent(), c.SentAgent) << c.Rate;
    }
}

TEST_F(CrawlerSettingsTest, TextsThatAreNotIntegersPushTheHandlersFallbacks) {
    // For each integer option, four texts that are not whole integers must push that option's
    // fallback. For Threads the fallback is 2, unlike the 6 that a save writes. "$20" is hex 32
    // and is pushed as 32, except for retries, which end up at MaxRetries.
    const struct {
        TSettingsOption Option;
        // Pointers to members let one loop drive each option's field, setter and getter.
        std::string TSettings::*Field;
        void (THttpScan::*Set)(int);
        int (THttpScan::*Get)() const;
        int Fallback;
        int FromHex20;  // what "$20" (32) sets
    } cases[] = {
        {TSettingsOption::ProxyPort, &TSettings::ProxyPort, &THttpScan::SetProxyPort,
         &THttpScan::ProxyPort, 3180, 32},
        // Retries are bounded by the crawler.
        {TSettingsOption::Repetitions, &TSettings::Repetitions, &THttpScan::SetRetries,
         &THttpScan::Retries, 3, MaxRetries},
        {TSettingsOption::Threads, &TSettings::Threads, &THttpScan::SetConcurrentDownloads,
         &THttpScan::ConcurrentDownloads, 2, 32},
        {TSettingsOption::TimeOut, &TSettings::TimeOut, &THttpScan::SetTimeOut, &THttpScan::TimeOut,
         30, 32},
        {TSettingsOption::SearchDepth, &TSettings::SearchDepth, &THttpScan::SetDepthSearchLevel,
         &THttpScan::DepthSearchLevel, 3, 32},
    };
    for (const auto& c : cases) {
        // 77 is pushed before every text, so the fallback cannot match a leftover value.
        for (const char* text : {"abc", "", "7x", "1.5"}) {
            (Scan.*c.Set)(77);
            TSettings settings;
            settings.*c.Field = text;
            ApplyCrawlerOption(c.Option, settings, Scan);
            EXPECT_EQ((Scan.*c.Get)(), c.Fallback) << "text \"" << text << "\"";
        }
        TSettings settings;
        settings.*c.Field = "$20";
        ApplyCrawlerOption(c.Option, settings, Scan);
        EXPECT_EQ((Scan.*c.Get)(), c.FromHex20);
    }
}

TEST_F(CrawlerSettingsTest, ItemIndexesMapToTheCrawlersEnumerations) {
    // Indexes 0, 1 and 2 map in order to PROXY_DIRECT, PROXY_USEPROXY and PROXY_DEFAULT, and to
    // scanAllLinks, scanInitialSite and scanInitialPath. Indexes out of range, such as 7 and -1,
    // give PROXY_DEFAULT and scanAllLinks.
    const struct {
        int Index;
        TProxyType Proxy;
        TLinkScan Links;
    } cases[] = {
        {0, PROXY_DIRECT, scanAllLinks},     {1, PROXY_USEPROXY, scanInitialSite},
        {2, PROXY_DEFAULT, scanInitialPath}, {7, PROXY_DEFAULT, scanAllLinks},
        {-1, PROXY_DEFAULT, scanAllLinks},
    };
    for (const auto& c : cases) {
        // Starting values differ from every expected result, so a value that was not pushed would
        // show.
        Scan.SetProxyType(PROXY_USEPROXY);
        Scan.SetLinkScan(scanInitialSite);
        TSettings settings;
        settings.ProxyType = c.Index;
        settings.LinkWalk = c.Index;
        ApplyCrawlerOption(TSettingsOption::ProxyType, settings, Scan);
        ApplyCrawlerOption(TSettingsOption::LinkWalk, settings, Scan);
        EXPECT_EQ(Scan.ProxyType(), c.Proxy) << c.Index;
        EXPECT_EQ(Scan.LinkScan(), c.Links) << c.Index;
    }
}

TEST_F(CrawlerSettingsTest, EachCheckBoxPushesTheRedirectionOptionAndNothingElsePushesIt) {
    // AllowRedirection, UseCache and StripTags each push the AllowRedirection value of the
    // settings, here false, so redirection is reset before each of them.
    TSettings settings;
    settings.AllowRedirection = false;
    for (const TSettingsOption option : {TSettingsOption::AllowRedirection,
                                         TSettingsOption::UseCache, TSettingsOption::StripTags}) {
        Scan.SetAllowRedirect(true);
        ApplyCrawlerOption(option, settings, Scan);
        EXPECT_FALSE(Scan.AllowRedirect()) << static_cast<int>(option);
    }
    Scan.SetAllowRedirect(true);
    // These options leave the crawler's redirection flag as it was.
    for (const TSettingsOption option :
         {TSettingsOption::LanguageId, TSettingsOption::CashDirectory,
          TSettingsOption::ShowWordsBefore, TSettingsOption::ShowWordsAfter}) {
        ApplyCrawlerOption(option, settings, Scan);
    }
    EXPECT_TRUE(Scan.AllowRedirect());
}

// ---- The settings page's state ----

class SettingsStoreTest : public SettingsFileTest {
  protected:
    // Must come before Scan, which is built from it.
    TEventLoop Loop;
    THttpScan Scan{Loop};
};

TEST_F(SettingsStoreTest, LoadPushesTheStoredValuesAndDisablesSaveAndDiscard) {
    // The file holds the non-default values before the store exists.
    ASSERT_TRUE(SaveSettings(Path, NonDefaultSettings()));
    TSettingsStore store(Path, Scan);
    EXPECT_FALSE(store.Changed());
    // Building the store pushes nothing. Load reads the file and then pushes every stored value,
    // and Changed stays false throughout.
    EXPECT_EQ(Scan.ConcurrentDownloads(), 6) << "nothing is pushed before the load";
    EXPECT_EQ(store.Load(), TIniFileState::Read);
    EXPECT_FALSE(store.Changed());
    TSettings expected = NonDefaultSettings();
    EXPECT_EQ(store.Current(), expected);
    EXPECT_EQ(Scan.ConcurrentDownloads(), 10);
    EXPECT_EQ(Scan.ProxyPassword(), CyrillicPassword);
    EXPECT_EQ(Scan.LinkScan(), scanInitialPath);
}

TEST_F(SettingsStoreTest, WithoutAFileTheCrawlerGetsTheDefaults) {
    // With no file, Load pushes the defaults over the values set beforehand: ProxyType 2 arrives
    // as PROXY_DEFAULT. No file is created.
    TSettingsStore store(Path, Scan);
    Scan.SetProxyPort(80);
    Scan.SetTimeOut(300);
    EXPECT_EQ(store.Load(), TIniFileState::Missing);
    EXPECT_EQ(Scan.ProxyPort(), 3180);
    EXPECT_EQ(Scan.TimeOut(), 30);
    EXPECT_EQ(Scan.ProxyType(), PROXY_DEFAULT);
    EXPECT_EQ(Scan.ConcurrentDownloads(), 6);
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(SettingsStoreTest, AnOptionChangeReachesTheCrawlerAndEnablesSaveAndDiscard) {
    // OptionChanged pushes the one option and sets Changed. For "abc" the crawler gets the
    // handler's fallback 2, while Save writes the key's default 6 and clears Changed.
    TSettingsStore store(Path, Scan);
    store.Load();
    store.Current().Threads = "abc";
    store.OptionChanged(TSettingsOption::Threads);
    EXPECT_TRUE(store.Changed());
    EXPECT_EQ(Scan.ConcurrentDownloads(), 2);
    ASSERT_TRUE(store.Save());
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(TIniFile(Path).ReadString("Download", "THREADS", ""), "6");
}

TEST_F(SettingsStoreTest, TheSearchDepthReachesTheCrawlerWithoutEnablingSave) {
    // SearchDepth reaches the crawler at once but does not set Changed, because it is never saved.
    // LanguageId does set it.
    TSettingsStore store(Path, Scan);
    store.Load();
    store.Current().SearchDepth = "9";
    store.OptionChanged(TSettingsOption::SearchDepth);
    EXPECT_EQ(Scan.DepthSearchLevel(), 9);
    EXPECT_FALSE(store.Changed());
    store.Current().LanguageId = 1049;
    store.OptionChanged(TSettingsOption::LanguageId);
    EXPECT_TRUE(store.Changed()) << "every settings control enables save and discard";
}

TEST_F(SettingsStoreTest, DiscardRevertsTheOptionAndTheCrawlerPropertyButNotTheDepth) {
    // Discard reloads the file. Stored options and their crawler properties go back to the file's
    // values, while SearchDepth, which the file does not hold, keeps the typed 5 in both. The file
    // is not rewritten.
    WriteFile(Path, "[Download]\nTHREADS=4\n[Proxy]\nPROXY_USER=stored\n");
    TSettingsStore store(Path, Scan);
    store.Load();
    store.Current().SearchDepth = "5";
    store.OptionChanged(TSettingsOption::SearchDepth);
    store.Current().Threads = "9";
    store.OptionChanged(TSettingsOption::Threads);
    store.Current().ProxyUser = "typed";
    store.OptionChanged(TSettingsOption::ProxyUser);
    ASSERT_EQ(Scan.ConcurrentDownloads(), 9);
    ASSERT_TRUE(store.Changed());

    EXPECT_EQ(store.Discard(), TIniFileState::Read);
    EXPECT_FALSE(store.Changed());
    EXPECT_EQ(store.Current().Threads, "4");
    EXPECT_EQ(store.Current().ProxyUser, "stored");
    EXPECT_EQ(Scan.ConcurrentDownloads(), 4);
    EXPECT_EQ(Scan.ProxyUser(), "stored");
    EXPECT_EQ(store.Current().SearchDepth, "5");
    EXPECT_EQ(Scan.DepthSearchLevel(), 5);
    EXPECT_EQ(ReadFile(Path), "[Download]\nTHREADS=4\n[Proxy]\nPROXY_USER=stored\n");
}

TEST_F(SettingsStoreTest, RobotsRateAndAgentChangeTheCrawlerAtOnceAndDiscardRevertsThem) {
    // Each of the three options reaches the crawler as soon as it changes. Discard restores all
    // three from the file, and the agent falls back to DefaultAgent because the file has none.
    WriteFile(Path, "[Download]\nOBEY_ROBOTS=1\nREQUESTS_PER_SECOND=2\n");
    TSettingsStore store(Path, Scan);
    store.Load();
    EXPECT_TRUE(Scan.ObeyRobotsTxt());
    EXPECT_EQ(Scan.MaxRequestsPerSecond(), 2);
    EXPECT_EQ(Scan.Agent(), DefaultAgent);

    store.Current().ObeyRobots = false;
    store.OptionChanged(TSettingsOption::ObeyRobots);
    EXPECT_FALSE(Scan.ObeyRobotsTxt());
    EXPECT_TRUE(store.Changed());
    store.Current().RequestsPerSecond = "0,5";
    store.OptionChanged(TSettingsOption::RequestsPerSecond);
    EXPECT_EQ(Scan.MaxRequestsPerSecond(), 0.5);
    store.Current().UserAgent = ProgramAgent();
    store.OptionChanged(TSettingsOption::UserAgent);
    EXPECT_EQ(Scan.Agent(), ProgramAgent());

    store.Discard();
    EXPECT_TRUE(Scan.ObeyRobotsTxt());
    EXPECT_EQ(Scan.MaxRequestsPerSecond(), 2);
    EXPECT_EQ(Scan.Agent(), DefaultAgent);
    EXPECT_EQ(store.Current().RequestsPerSecond, "2");

    // The changes are made again and saved. OBEY_ROBOTS stays true, because the discarded false
    // was not made again.
    store.Current().RequestsPerSecond = "0,5";
    store.OptionChanged(TSettingsOption::RequestsPerSecond);
    store.Current().UserAgent = ProgramAgent();
    store.OptionChanged(TSettingsOption::UserAgent);
    ASSERT_TRUE(store.Save());
    const TIniFile ini(Path);
    EXPECT_TRUE(ini.ReadBool("Download", "OBEY_ROBOTS", false));
    EXPECT_EQ(ini.ReadString("Download", "REQUESTS_PER_SECOND", ""), "0.5");
    EXPECT_EQ(ini.ReadString("Download", "USER_AGENT", ""), ProgramAgent());
}

TEST_F(SettingsStoreTest, SavingAtExitWritesAnUnsavedChange) {
    // Save writes a change that was never saved, and "$20" reloads as the decimal text "32".
    TSettingsStore store(Path, Scan);
    store.Load();
    store.Current().TimeOut = "$20";
    store.OptionChanged(TSettingsOption::TimeOut);
    ASSERT_TRUE(store.Save());
    TSettings reloaded;
    LoadSettings(Path, reloaded);
    EXPECT_EQ(reloaded.TimeOut, "32");
}

TEST_F(SettingsStoreTest, AFailedSaveStillDisablesSaveAndDiscard) {
    // With a folder at the path, Load reports Unreadable, but OptionChanged still pushes the typed
    // address. Save then fails with a message, yet it clears Changed and leaves the folder in
    // place.
    fs::create_directory(Path);
    TSettingsStore store(Path, Scan);
    EXPECT_EQ(store.Load(), TIniFileState::Unreadable);
    store.Current().ProxyAddr = "p.example";
    store.OptionChanged(TSettingsOption::ProxyAddr);
    EXPECT_EQ(Scan.ProxyAddress(), "p.example");
    ASSERT_TRUE(store.Changed());
    std::string error;
    EXPECT_FALSE(store.Save(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(store.Changed());
    EXPECT_TRUE(fs::is_directory(Path));
}
