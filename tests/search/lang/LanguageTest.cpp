/*
 * Tests the interface translation support: the built-in table of named constants, the built-in
 * window texts keyed by object and property, native language names, and the parser and reader of
 * language files. It also tests TLanguageManager, which scans folders for language files, switches
 * the language in force, and passes window texts to a registered handler on each change. The
 * shipped language files are checked to translate every built-in constant and window text while
 * keeping the shape callers rely on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/lang/Constants.h"
#include "search/lang/LanguageFile.h"
#include "search/lang/LanguageManager.h"
#include "search/lang/LanguageNames.h"
#include "search/lang/WindowTexts.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Shipped files are read from the lang folder under the resources path, not from copies made by
// the test.
const fs::path ShippedLanguages = fs::path(SITEWEND_RESOURCES) / "lang";

using TWindowKey = std::pair<std::string, TWindowProperty>;

// Writes each byte as two upper-case hex digits, so an exact byte-encoding check can compare plain
// ASCII strings.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::set<TWindowKey> KeysOf(const std::vector<TWindowText>& texts) {
    std::set<TWindowKey> keys;
    for (const auto& text : texts) {
        keys.insert({text.Object, text.Property});
    }
    return keys;
}

// Copies the built-in window texts into a vector so they can be compared with the vector that
// WindowTexts returns.
std::vector<TWindowText> BuiltInTextList() {
    const auto texts = BuiltInWindowTexts();
    return {texts.begin(), texts.end()};
}

// Throws with the file name and the parser's message instead of returning empty, so a broken
// shipped file fails the test with its cause.
TLanguageFile ReadShipped(const char* fileName) {
    std::string error;
    const auto file = ReadLanguageFile(ShippedLanguages / fileName, &error);
    if (!file) {
        throw std::runtime_error(std::string(fileName) + ": " + error);
    }
    return *file;
}

// ---- The constants table ----

TEST(ConstantsTest, HoldsEveryNameInAscendingOrder) {
    // Ascending here means compared in lower case: "NO_START_ADDRESS" comes before
    // "NOT_WEB_ADDRESS" because "_" sorts before "t", although it sorts after "T".
    const std::vector<std::string> expected = {"A_BTN",
                                               "A_CAPT",
                                               "A_TXT",
                                               "BAD_ADDRESS",
                                               "DONE",
                                               "DONT_ASK_CACHE",
                                               "DONWLOADING",
                                               "ERRORS",
                                               "EXPORT_CAPT",
                                               "EXPORT_CSV",
                                               "EXPORT_ERROR",
                                               "EXPORT_HTML",
                                               "EXPORT_JSON",
                                               "FERROR",
                                               "FETCH_FAILED",
                                               "FILE_ERROR",
                                               "FINISHING",
                                               "FOUND_PAGES",
                                               "HEAD_CONTROL",
                                               "HITS_LIMIT",
                                               "IN_QUEUE",
                                               "IS_FINISHED",
                                               "IS_STOPPED",
                                               "IS_WORKING",
                                               "LEGEND_ELSEWHERE",
                                               "LEGEND_ON_HOST",
                                               "LEGEND_UNDER_PATH",
                                               "MBOX_CACHE_CAPT",
                                               "MBOX_CACHE_DATE",
                                               "MBOX_CACHE_TEXT",
                                               "MBOX_CLEAR_CAPT",
                                               "MBOX_CLEAR_TEXT",
                                               "MBOX_QUIT_CAPT",
                                               "MBOX_QUIT_TEXT",
                                               "MENU_COPY",
                                               "MENU_EXPORT",
                                               "MENU_OPEN",
                                               "MENU_OPEN_CACHED",
                                               "MENU_SELECT_ALL",
                                               "MENU_UNDO_KEEP",
                                               "NO_CACHE",
                                               "NO_HELP",
                                               "NO_QUERY_IN_PAGE",
                                               "NO_START_ADDRESS",
                                               "NOT_WEB_ADDRESS",
                                               "NOTHING_FOUND",
                                               "PAGE",
                                               "QUERY",
                                               "REGEXP_ERROR",
                                               "REGEXP_FERROR",
                                               "REGEXP_LIMIT",
                                               "RETRIES",
                                               "SEL_DIR",
                                               "SHOW_WINDOW",
                                               "SITE_BUSY",
                                               "SPAGE",
                                               "TO_ANALYZE"};
    const auto& table = TConstants::BuiltIn();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < table.Count(); ++i) {
        names.push_back(table.At(i).Name);
    }
    EXPECT_EQ(names, expected);
    // At checks its index and throws out_of_range one past the end.
    EXPECT_THROW(table.At(table.Count()), std::out_of_range);
}

TEST(ConstantsTest, BuiltInTextsAreUtf8ByteForByte) {
    const auto& table = TConstants::BuiltIn();
    // "Добре" in UTF-8, not in a single-byte Cyrillic code page.
    EXPECT_EQ(Hex(table.Text("A_BTN")), "D094D0BED0B1D180D0B5");
    // Compared with the literals as written in this UTF-8 source, including the CR LF pairs and
    // the trailing spaces before which a value is appended.
    const struct {
        const char* Name;
        std::string_view Text;
    } cases[] = {
        {"DONE", "ЗАВЕРШЕНО : "},
        {"FERROR", "Помилка! "},
        {"IN_QUEUE", "В ЧЕРЗІ : "},
        {"REGEXP_ERROR", "Помилка обробки регулярного виразу (позиція : "},
        {"SEL_DIR", "Виберіть шлях до кешу :"},
        {"MBOX_QUIT_TEXT", "Ви впевнені, що бажаєтє вийти?"},
        {"MBOX_CACHE_TEXT",
         "Пошук в кеші не викотристовує Internet та є більш швидким,\r\n"
         " однак може видати застарілу інформацію\r\n"
         " Файлів в кеші по запиту : "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.Text(c.Name), c.Text) << c.Name;
    }
}

// Each name is tried as stored, fully lower-cased and partly lower-cased, and every spelling must
// find the same index and text.
TEST(ConstantsTest, FindsEveryNameInAnyAsciiCase) {
    const auto& table = TConstants::BuiltIn();
    for (std::size_t i = 0; i < table.Count(); ++i) {
        std::string lower = table.At(i).Name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string mixed = table.At(i).Name;
        // Lower-casing every even position turns "DONE" into "dOnE".
        for (std::size_t k = 0; k < mixed.size(); k += 2) {
            mixed[k] = lower[k];
        }
        for (const auto& spelling : {table.At(i).Name, lower, mixed}) {
            const auto index = table.Find(spelling);
            ASSERT_TRUE(index.has_value()) << spelling;
            EXPECT_EQ(*index, i) << spelling;
            EXPECT_EQ(table.Text(spelling), table.At(i).Text) << spelling;
        }
    }
}

TEST(ConstantsTest, UnknownNamesAreNotFound) {
    const auto& table = TConstants::BuiltIn();
    // Near misses: prefixes, surrounding spaces, an extra letter, "DOWNLOADING" next to the stored
    // "DONWLOADING", a hyphen for the underscore, and a word in Cyrillic letters; none may match.
    for (const char* name : {"", "DON", "DONE ", " DONE", "DONEX", "A", "ZZZ", "DOWNLOADING",
                             "IN-QUEUE", "СТОРІНКА"}) {
        EXPECT_FALSE(table.Find(name).has_value()) << name;
        EXPECT_THROW(table.Text(name), std::out_of_range) << name;
    }
}

TEST(ConstantsTest, SetTextChangesOnlyKnownNames) {
    // BuiltIn returns a reference, and auto makes a copy of it, so SetText changes only this copy;
    // the last line checks that the shared table keeps its text.
    auto table = TConstants::BuiltIn();
    // SetText matches the name ignoring case. It refuses an unknown name rather than adding it, so
    // Count stays the same.
    EXPECT_TRUE(table.SetText("page", "Seite"));
    EXPECT_EQ(table.Text("PAGE"), "Seite");
    EXPECT_FALSE(table.SetText("NO_SUCH_TEXT", "x"));
    EXPECT_EQ(table.Count(), TConstants::BuiltIn().Count());
    EXPECT_EQ(TConstants::BuiltIn().Text("PAGE"), "Сторінка");
}

// ---- The window's translation set ----

TEST(WindowTextsTest, BuiltInSetHasOneEntryPerObjectAndProperty) {
    // A key set as large as the list means no object and property pair appears twice.
    const auto texts = BuiltInTextList();
    EXPECT_EQ(KeysOf(texts).size(), texts.size());
    for (const auto& text : texts) {
        const TWindowText* found = FindBuiltInWindowText(text.Object, text.Property);
        ASSERT_NE(found, nullptr) << text.Object;
        EXPECT_EQ(*found, text);
    }
    const struct {
        const char* Object;
        TWindowProperty Property;
        std::string_view Value;
    } cases[] = {
        {"MainForm", TWindowProperty::Caption,
         "Sitewend - локальний пошук інформації на Internet сайтах"},
        {"Label14", TWindowProperty::Caption, "слів, до  :"},
        {"SpeedButton4", TWindowProperty::Hint, "Зняти мітку з усіх елементів списку"},
        {"RadioGroup1", TWindowProperty::Items,
         "пряме з`єднання\nвикористати проксі\nналаштування ІЕ"},
        {"ComboBox1", TWindowProperty::Items, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
        {"StatusBar1", TWindowProperty::FontName, "Courier New"},
    };
    for (const auto& c : cases) {
        const TWindowText* found = FindBuiltInWindowText(c.Object, c.Property);
        ASSERT_NE(found, nullptr) << c.Object;
        EXPECT_EQ(found->Value, c.Value) << c.Object;
    }
}

TEST(WindowTextsTest, LooksUpObjectsIgnoringCaseAndRejectsOthers) {
    // The lookup ignores the case of the object name but gives back the entry's own spelling. A
    // known object with a property it has no text for, or an unknown object, gives nullptr.
    ASSERT_NE(FindBuiltInWindowText("tabsheet2", TWindowProperty::Caption), nullptr);
    EXPECT_EQ(FindBuiltInWindowText("tabsheet2", TWindowProperty::Caption)->Object, "TabSheet2");
    EXPECT_EQ(FindBuiltInWindowText("TabSheet2", TWindowProperty::Hint), nullptr);
    EXPECT_EQ(FindBuiltInWindowText("ComboBox7", TWindowProperty::Caption), nullptr);
    EXPECT_EQ(FindBuiltInWindowText("Label12", TWindowProperty::Caption), nullptr);
}

TEST(WindowTextsTest, PropertyNamesRoundTrip) {
    // Every property's name parses back to it. Parsing ignores case and refuses other property
    // names and the empty string.
    for (const auto property : {TWindowProperty::Caption, TWindowProperty::Hint,
                                TWindowProperty::Items, TWindowProperty::FontName}) {
        EXPECT_EQ(ParseWindowProperty(WindowPropertyName(property)), property);
    }
    EXPECT_EQ(ParseWindowProperty("fontname"), TWindowProperty::FontName);
    EXPECT_FALSE(ParseWindowProperty("Text").has_value());
    EXPECT_FALSE(ParseWindowProperty("").has_value());
}

TEST(WindowTextsTest, SplitItemsAtLineFeeds) {
    // A trailing line feed leaves an empty last item, an empty value gives no items, and blanks
    // around items are kept.
    const struct {
        std::string_view Value;
        std::vector<std::string> Items;
    } cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"a\nb\nc", {"a", "b", "c"}},
        {"a\n\nc", {"a", "", "c"}},
        {"a\n", {"a", ""}},
        {" a \n b", {" a ", " b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitItems(c.Value), c.Items) << c.Value;
    }
}

// ---- Language names ----

TEST(LanguageNamesTest, NativeNamesOfCommonIdentifiers) {
    const struct {
        int Id;
        const char* Name;
    } cases[] = {{1033, "English"},  {1049, "Русский"}, {1058, "Українська"},   {1031, "Deutsch"},
                 {1036, "Français"}, {1045, "Polski"},  {2052, "中文（简体）"}, {0, ""},
                 {4660, ""},         {-1, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(NativeLanguageName(c.Id), c.Name) << c.Id;
    }
}

// ---- The language file format ----

TEST(LanguageFileTest, ReadsIdentifierNameConstantsAndWindowTexts) {
    // The content starts with a UTF-8 byte order mark and mixes CR LF and LF. A comment starts
    // with ';' or '#' only at the start of a line, after any blanks, so "; #" inside a value is
    // kept. Section and key names ignore case, and blanks inside brackets are dropped. Unknown
    // language keys, unknown constants, and unknown window objects or properties are skipped, and
    // a repeated constant keeps its last value.
    const std::string content =
        "\xEF\xBB\xBF; a comment\r\n"
        "  # another comment\n"
        "\n"
        "[ language ]\n"
        "id = 0x0407\n"
        "NAME = Deutsch (Test)\n"
        "Flavour = ignored\n"
        "[Constants]\r\n"
        "done = ERLEDIGT:\\s  \n"
        "PAGE=Seite ; # not a comment\r\n"
        "MBOX_CACHE_TEXT=eins,\\r\\n zwei\\r\\n drei:\\s\n"
        "SPAGE=\\sa\\tb\\\\c\n"
        "NO_SUCH_TEXT=ignored\n"
        "A_BTN=first\n"
        "A_BTN=last\n"
        "[WINDOW]\n"
        "tabsheet2.caption=Suche\n"
        "RadioGroup2.Items=alle\\nSeite\\nPfad\n"
        "MainForm.FontName=DejaVu Sans\n"
        "ComboBox3.Text=10\n"
        "Label12.Caption=ignored\n"
        "Label1.Colour=ignored\n"
        "CheckBox2.Hint=\n";
    std::string error;
    const auto file = ParseLanguageFile(content, &error);
    ASSERT_TRUE(file.has_value()) << error;
    EXPECT_EQ(file->ID, 1031);
    EXPECT_EQ(file->Name, "Deutsch (Test)");
    // Constants come back in table order with their stored names, not in file order. Escapes are
    // decoded after trimming: \s is a space that trimming would otherwise drop, \t is a tab and a
    // doubled backslash is one backslash.
    const std::vector<TConstant> constants = {
        {"A_BTN", "last"},
        {"DONE", "ERLEDIGT: "},
        {"MBOX_CACHE_TEXT", "eins,\r\n zwei\r\n drei: "},
        {"PAGE", "Seite ; # not a comment"},
        {"SPAGE", " a\tb\\c"},
    };
    ASSERT_EQ(file->Constants.size(), constants.size());
    for (std::size_t i = 0; i < constants.size(); ++i) {
        EXPECT_EQ(file->Constants[i].Name, constants[i].Name);
        EXPECT_EQ(file->Constants[i].Text, constants[i].Text) << constants[i].Name;
    }
    // Window texts take the built-in spelling of the object name and do not keep file order:
    // CheckBox2 is last in the file but second here. An empty value is still kept as an entry.
    const std::vector<TWindowText> texts = {
        {"TabSheet2", TWindowProperty::Caption, "Suche"},
        {"CheckBox2", TWindowProperty::Hint, ""},
        {"RadioGroup2", TWindowProperty::Items, "alle\nSeite\nPfad"},
        {"MainForm", TWindowProperty::FontName, "DejaVu Sans"},
    };
    EXPECT_EQ(file->WindowTexts, texts);
}

// An identifier alone is enough; the name, constants and window texts may all be absent.
TEST(LanguageFileTest, IdentifierAndNameAloneMakeAFile) {
    const auto file = ParseLanguageFile("[Language]\nID=1049\n");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->ID, 1049);
    EXPECT_TRUE(file->Name.empty());
    EXPECT_TRUE(file->Constants.empty());
    EXPECT_TRUE(file->WindowTexts.empty());
}

// Each case differs from a valid file by one line (or one part) only.
TEST(LanguageFileTest, MalformedFilesAreRejected) {
    const std::string head = "[Language]\nID=1031\n[Constants]\nDONE=ok\n";
    const std::string tail = "[Window]\nBitBtn2.Caption=Suche\n";
    // Head and tail parse on their own, so each rejection below comes from the inserted line.
    ASSERT_TRUE(ParseLanguageFile(head + tail).has_value());
    const struct {
        const char* What;
        std::string Line;
    } cases[] = {
        {"invalid UTF-8", "PAGE=\xC3\x28\n"},
        {"overlong UTF-8", "PAGE=\xC0\xAF\n"},
        {"UTF-16 surrogate", "PAGE=\xED\xA0\x80\n"},
        {"truncated sequence", "PAGE=\xE2\x82\n"},
        {"beyond U+10FFFF", "PAGE=\xF4\x90\x80\x80\n"},
        {"NUL byte", std::string("PAGE=a\0b\n", 9)},
        {"line without =", "PAGE Seite\n"},
        {"unknown section", "[Menu]\n"},
        {"header without ]", "[Window\n"},
        {"empty key", "=Seite\n"},
        {"unknown escape", "PAGE=Sei\\te\\q\n"},
        {"lone backslash at the end", "PAGE=Seite\\\n"},
        {"invalid ID", "[Language]\nID=abc\n"},
        {"window key without a dot", "[Window]\nBitBtn2Caption=x\n"},
        {"window key without an object", "[Window]\n.Caption=x\n"},
        {"window key without a property", "[Window]\nBitBtn2.=x\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseLanguageFile(head + c.Line + tail, &error).has_value()) << c.What;
        // Every rejection also has to leave a message.
        EXPECT_FALSE(error.empty()) << c.What;
    }
    // A key before any section header is refused as well.
    EXPECT_FALSE(ParseLanguageFile("DONE=ok\n" + head + tail).has_value())
        << "entry before the first section";
}

TEST(LanguageFileTest, IdentifierMustBeAWholeNumberFrom1To65535) {
    // Decimal, or hex with 0x in either case, from 1 to 65535 is accepted. Signs, inner blanks,
    // fractions, trailing letters, an empty hex part and values out of range, including ones too
    // big for an int, are refused.
    const struct {
        const char* Value;
        int Id;  // 0: rejected
    } cases[] = {{"1", 1},          {"1033", 1033}, {"65535", 65535},   {"0x0419", 1049},
                 {"0XFFFF", 65535}, {"0", 0},       {"65536", 0},       {"-1", 0},
                 {"", 0},           {"12x", 0},     {"0x", 0},          {"0x10000", 0},
                 {"1 033", 0},      {"+1033", 0},   {"99999999999", 0}, {"1033.0", 0}};
    for (const auto& c : cases) {
        const auto file = ParseLanguageFile(std::string("[Language]\nID=") + c.Value + "\n");
        EXPECT_EQ(file.has_value(), c.Id != 0) << c.Value;
        if (file) {
            EXPECT_EQ(file->ID, c.Id) << c.Value;
        }
    }
    // Without an ID the file is refused even when other sections are present, and an empty file is
    // refused.
    EXPECT_FALSE(ParseLanguageFile("[Language]\nName=Deutsch\n[Constants]\nDONE=x\n"))
        << "no identifier";
    EXPECT_FALSE(ParseLanguageFile("")) << "empty file";
}

// ---- Files on disk ----

class LanguageFolderTest : public ::testing::Test {
  protected:
    // Gives back the permissions a test took away, so that the folder can be removed.
    void TearDown() override {
        // Errors go into one error_code and are not acted on, so teardown does not fail over an
        // entry it cannot change.
        std::error_code error;
        // The folder's own permissions come back first; otherwise the iterator could not list it.
        fs::permissions(Folder, fs::perms::owner_all, fs::perm_options::add, error);
        for (const auto& entry : fs::recursive_directory_iterator(Folder, error)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }

    void Write(const fs::path& relative, std::string_view content) const {
        WriteFile(Folder / relative, content);
    }
    void CopyShipped(const char* fileName) const {
        fs::copy_file(ShippedLanguages / fileName, Folder / fileName);
    }

    TTempFolder Temp{"sitewend-lang"};
    fs::path Folder = Temp.Path();
};

TEST_F(LanguageFolderTest, ReadLanguageFileRefusesWhatCannotBeRead) {
    // The comment line alone holds MaxLanguageFileSize bytes, so the file exceeds the limit while
    // still being valid.
    Write("big.lng", "[Language]\nID=1031\n; " + std::string(MaxLanguageFileSize, 'x') + "\n");
    Write("dir.lng/inner.lng", "[Language]\nID=1031\n");
    EXPECT_FALSE(ReadLanguageFile(Folder / "big.lng").has_value());
    // A directory named like a language file and an absent path are refused, while the file inside
    // that directory reads.
    EXPECT_FALSE(ReadLanguageFile(Folder / "dir.lng").has_value());
    EXPECT_FALSE(ReadLanguageFile(Folder / "missing.lng").has_value());
    EXPECT_TRUE(ReadLanguageFile(Folder / "dir.lng" / "inner.lng").has_value());
}

TEST_F(LanguageFolderTest, UnreadableFileIsRefused) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser reads files regardless of their permissions";
    }
    Write("locked.lng", "[Language]\nID=1031\n");
    fs::permissions(Folder / "locked.lng", fs::perms::none);
    EXPECT_FALSE(ReadLanguageFile(Folder / "locked.lng").has_value());
    TLanguageManager manager;
    // The scan returns how many files it registered. The locked file is not one of them, so only
    // the built-in language remains.
    EXPECT_EQ(manager.ScanForLangFiles(Folder), 0);
    EXPECT_EQ(manager.LanguageCount(), 1);
}

TEST_F(LanguageFolderTest, ScanRegistersValidFilesOfTheFolderOnly) {
    CopyShipped("english.lng");
    CopyShipped("russian.lng");
    Write("FRENCH.LNG", "[Language]\nID=1036\n[Constants]\nPAGE=Page\n");
    Write("broken.lng", "[Language]\nID=1031\nthis line is no entry\n");
    Write("notes.txt", "[Language]\nID=1045\n");
    Write("english.lng.bak", "[Language]\nID=1040\n");
    Write("sub/german.lng", "[Language]\nID=1031\n");
    Write("folder.lng/italian.lng", "[Language]\nID=1040\n");
    Write("ukrainian.lng", "[Language]\nID=1058\n[Constants]\nPAGE=Replaced\n");
    Write("zz-english-copy.lng", "[Language]\nID=1033\n[Constants]\nPAGE=Copy\n");
    // Opening a pipe for reading would wait for a writer for ever.
    ASSERT_EQ(::mkfifo((Folder / "pipe.lng").c_str(), 0600), 0);
    // A link whose target does not exist is skipped as well.
    fs::create_symlink(Folder / "missing.lng", Folder / "dangling.lng");

    TLanguageManager manager;
    manager.SetDefaultLanguageID(1058);
    // Three files register: english.lng, russian.lng and FRENCH.LNG, since the suffix may be in
    // any case. The rest are left out: broken.lng, other suffixes, subfolders, the .lng directory,
    // ukrainian.lng because 1058 is the default, and zz-english-copy.lng because english.lng
    // already holds 1033.
    EXPECT_EQ(manager.ScanForLangFiles(Folder), 3);
    ASSERT_EQ(manager.LanguageCount(), 4);
    const std::vector<std::pair<int, std::string>> expected = {
        {1058, "Українська"}, {1033, "English"}, {1036, "Français"}, {1049, "Русский"}};
    for (int i = 0; i < manager.LanguageCount(); ++i) {
        EXPECT_EQ(manager.LanguageIDs(i), expected[static_cast<std::size_t>(i)].first) << i;
        EXPECT_EQ(manager.LanguageNames(i), expected[static_cast<std::size_t>(i)].second) << i;
    }
    // Indexes are checked: one past the last, and negative ones, throw.
    EXPECT_THROW(manager.LanguageIDs(4), std::out_of_range);
    EXPECT_THROW(manager.LanguageNames(-1), std::out_of_range);

    // The first file of an identifier counts; the default identifier stays built in.
    manager.SetLanguageID(1033);
    EXPECT_EQ(manager.GetConstantValue("PAGE"), "Page");
    manager.SetLanguageID(1058);
    EXPECT_EQ(manager.GetConstantValue("PAGE"), "Сторінка");
}

TEST_F(LanguageFolderTest, NoLanguageFilesLeaveTheBuiltInLanguageAlone) {
    TLanguageManager manager;
    EXPECT_EQ(manager.ScanForLangFiles(Folder), 0);
    EXPECT_EQ(manager.ScanForLangFiles(Folder / "missing"), 0);
    EXPECT_EQ(manager.LanguageCount(), 1);
    EXPECT_EQ(manager.LanguageIDs(0), 1058);
    EXPECT_EQ(manager.LanguageNames(0), "Українська");
    EXPECT_EQ(manager.LanguageID(), 1058);
    EXPECT_FALSE(manager.SetLanguageID(1033));
    EXPECT_EQ(manager.LanguageID(), 1058);
}

TEST_F(LanguageFolderTest, NamesComeFromTheTableThenTheFileThenTheNumber) {
    Write("a.lng", "[Language]\nID=1031\nName=German\n");
    Write("b.lng", "[Language]\nID=0x1234\nName=Testish\n");
    Write("c.lng", "[Language]\nID=4661\n");
    TLanguageManager manager;
    manager.SetDefaultLanguageID(7);
    // The default 7 and 4661 have neither a table name nor a file name, so each is shown as
    // "Language" and its number. The 1031 file's own name loses to the table's "Deutsch", and
    // 0x1234, which is 4660 and not in the table, uses its file's name.
    ASSERT_EQ(manager.ScanForLangFiles(Folder), 3);
    EXPECT_EQ(manager.LanguageNames(0), "Language 7");
    EXPECT_EQ(manager.LanguageNames(1), "Deutsch");
    EXPECT_EQ(manager.LanguageNames(2), "Testish");
    EXPECT_EQ(manager.LanguageNames(3), "Language 4661");
    EXPECT_EQ(manager.LanguageIDs(2), 4660);
}

TEST_F(LanguageFolderTest, ScanningAgainAddsTheLanguagesOfAnotherFolder) {
    CopyShipped("english.lng");
    Write("second/english.lng", "[Language]\nID=1033\n[Constants]\nPAGE=Other\n");
    Write("second/polish.lng", "[Language]\nID=1045\n[Constants]\nPAGE=Strona\n");
    TLanguageManager manager;
    EXPECT_EQ(manager.ScanForLangFiles(Folder), 1);
    // The second scan registers only polish.lng; its english.lng repeats 1033, which the first
    // scan already registered, so PAGE keeps the first file's text.
    EXPECT_EQ(manager.ScanForLangFiles(Folder / "second"), 1);
    ASSERT_EQ(manager.LanguageCount(), 3);
    EXPECT_EQ(manager.LanguageIDs(2), 1045);
    manager.SetLanguageID(1033);
    EXPECT_EQ(manager.GetConstantValue("PAGE"), "Page");
}

// ---- Switching languages ----

class LanguageSwitchTest : public LanguageFolderTest {
  protected:
    void SetUp() override {
        LanguageFolderTest::SetUp();
        CopyShipped("english.lng");
        CopyShipped("russian.lng");
        Write("polish.lng",
              "[Language]\nID=1045\n[Constants]\nPAGE=Strona\n[Window]\n"
              "BitBtn2.Caption=Szukaj\n");
        Manager.SetDefaultLanguageID(1058);
        // english, russian and polish register; with the default 1058 that makes four languages.
        ASSERT_EQ(Manager.ScanForLangFiles(Folder), 3);
        for (const auto& text : BuiltInWindowTexts()) {
            Window[{text.Object, text.Property}] = text.Value;
        }
        // The handler receives the texts of the language newly in force and writes them into
        // Window, so Window shows what a window following the manager would; HandlerCalls counts
        // the changes.
        Manager.SetWindowTextsHandler([this](const std::vector<TWindowText>& texts) {
            ++HandlerCalls;
            for (const auto& text : texts) {
                Window[{text.Object, text.Property}] = text.Value;
            }
        });
    }

    std::map<std::string, std::string> ConstantValues() const {
        std::map<std::string, std::string> values;
        const auto& table = TConstants::BuiltIn();
        for (std::size_t i = 0; i < table.Count(); ++i) {
            // Reads every built-in constant name through the manager, giving the whole table as
            // the language in force has it.
            values[table.At(i).Name] = Manager.GetConstantValue(table.At(i).Name);
        }
        return values;
    }
    static std::map<std::string, std::string> BuiltInConstantValues() {
        std::map<std::string, std::string> values;
        const auto& table = TConstants::BuiltIn();
        for (std::size_t i = 0; i < table.Count(); ++i) {
            values[table.At(i).Name] = table.At(i).Text;
        }
        return values;
    }
    static std::map<TWindowKey, std::string> BuiltInWindow() {
        std::map<TWindowKey, std::string> window;
        for (const auto& text : BuiltInWindowTexts()) {
            window[{text.Object, text.Property}] = text.Value;
        }
        return window;
    }

    TLanguageManager Manager;
    // What a window would show: every translatable property, kept up to date by the handler.
    std::map<TWindowKey, std::string> Window;
    int HandlerCalls = 0;
};

TEST_F(LanguageSwitchTest, FollowsTheRulesOfSetLanguageID) {
    // SetLanguageID returns whether the language in force changed, and the handler runs exactly
    // when it does. An unknown identifier, 9999 or 0, falls back to the built-in language, which
    // counts as a change only when another language was in force.
    const struct {
        int Requested;
        bool Changes;
        int InForce;
        const char* Page;
    } steps[] = {
        {1058, false, 1058, "Сторінка"},  // the built-in language is in force at the start
        {1049, true, 1049, "Страница"},
        {1049, false, 1049, "Страница"},  // already in force
        {1033, true, 1033, "Page"},
        {9999, true, 1058, "Сторінка"},  // unknown: the built-in language
        {9999, false, 1058, "Сторінка"},
        {0, false, 1058, "Сторінка"},
        {1045, true, 1045, "Strona"},
        {1058, true, 1058, "Сторінка"},
    };
    int calls = 0;
    for (const auto& step : steps) {
        EXPECT_EQ(Manager.SetLanguageID(step.Requested), step.Changes) << step.Requested;
        calls += step.Changes ? 1 : 0;
        EXPECT_EQ(HandlerCalls, calls) << step.Requested;
        EXPECT_EQ(Manager.LanguageID(), step.InForce) << step.Requested;
        // LanguageIndex and LanguageIDs agree on the language in force.
        EXPECT_EQ(Manager.LanguageIDs(Manager.LanguageIndex()), step.InForce);
        EXPECT_EQ(Manager.GetConstantValue("page"), step.Page) << step.Requested;
    }
}

TEST_F(LanguageSwitchTest, SwitchingToEnglishAndBackRestoresEveryBuiltInText) {
    // After switching to English, every constant and window text the shipped file gives is in
    // force.
    ASSERT_TRUE(Manager.SetLanguageID(1033));
    const auto english = ReadShipped("english.lng");
    for (const auto& constant : english.Constants) {
        EXPECT_EQ(Manager.GetConstantValue(constant.Name), constant.Text) << constant.Name;
    }
    for (const auto& text : english.WindowTexts) {
        EXPECT_EQ((Window[{text.Object, text.Property}]), text.Value) << text.Object;
    }
    // These inequalities show that the switch really changed the texts, so the equalities after
    // switching back prove a restore.
    EXPECT_NE(ConstantValues(), BuiltInConstantValues());
    EXPECT_NE(Window, BuiltInWindow());

    ASSERT_TRUE(Manager.SetLanguageID(1058));
    // Switching back restores every built-in text, including the window texts English replaced,
    // and WindowTexts then gives the whole built-in set.
    EXPECT_EQ(ConstantValues(), BuiltInConstantValues());
    EXPECT_EQ(Window, BuiltInWindow());
    EXPECT_EQ(Manager.WindowTexts(), BuiltInTextList());
}

TEST_F(LanguageSwitchTest, PartialLanguageKeepsTheTextsItDoesNotGive) {
    // Polish gives only PAGE and one caption, so arriving from Russian leaves the Russian texts in
    // force for everything else; WindowTexts lists only what the Polish file gives.
    ASSERT_TRUE(Manager.SetLanguageID(1049));
    ASSERT_TRUE(Manager.SetLanguageID(1045));
    EXPECT_EQ(Manager.GetConstantValue("PAGE"), "Strona");
    EXPECT_EQ(Manager.GetConstantValue("A_CAPT"), "О программе");
    EXPECT_EQ((Window[{"BitBtn2", TWindowProperty::Caption}]), "Szukaj");
    EXPECT_EQ((Window[{"BitBtn3", TWindowProperty::Caption}]), "Выход");
    const std::vector<TWindowText> polish = {{"BitBtn2", TWindowProperty::Caption, "Szukaj"}};
    EXPECT_EQ(Manager.WindowTexts(), polish);

    // Going back to the built-in language still restores every text, including those last set by
    // Russian.
    ASSERT_TRUE(Manager.SetLanguageID(1058));
    EXPECT_EQ(ConstantValues(), BuiltInConstantValues());
    EXPECT_EQ(Window, BuiltInWindow());
}

TEST_F(LanguageSwitchTest, UnknownConstantIsAnError) {
    // Unknown and empty names throw whichever language is in force.
    for (const int id : {1058, 1033}) {
        Manager.SetLanguageID(id);
        EXPECT_THROW(Manager.GetConstantValue("NO_SUCH_TEXT"), std::out_of_range) << id;
        EXPECT_THROW(Manager.GetConstantValue(""), std::out_of_range) << id;
    }
}

TEST(LangManagerTest, IsOneManagerForTheProcess) {
    // Every call returns the same object, and its default language is 1058.
    EXPECT_EQ(&LangManager(), &LangManager());
    EXPECT_EQ(LangManager().DefaultLanguageID(), 1058);
}

// ---- The shipped language files ----

class ShippedLanguageTest : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(ShippedLanguageTest, TranslatesEveryConstantAndWindowText) {
    const auto [fileName, id] = GetParam();
    const auto file = ReadShipped(fileName);
    EXPECT_EQ(file.ID, id);
    EXPECT_EQ(NativeLanguageName(file.ID), file.Name);

    const auto& builtIn = TConstants::BuiltIn();
    // Equal sizes together with the per-index name check mean the file lists exactly the table's
    // constants, in table order.
    ASSERT_EQ(file.Constants.size(), builtIn.Count());
    for (std::size_t i = 0; i < builtIn.Count(); ++i) {
        const auto& original = builtIn.At(i);
        const auto& translated = file.Constants[i];
        ASSERT_EQ(translated.Name, original.Name);
        // Each text must differ from the built-in one and must not be empty. It must also keep the
        // shape callers rely on: a trailing space, the number of line feeds, and whether CR LF
        // appears.
        EXPECT_NE(translated.Text, original.Text) << original.Name << " is not translated";
        EXPECT_FALSE(translated.Text.empty()) << original.Name;
        // A number or a name follows a text that ends with a space.
        EXPECT_EQ(translated.Text.ends_with(' '), original.Text.ends_with(' ')) << original.Name;
        EXPECT_EQ(std::count(translated.Text.begin(), translated.Text.end(), '\n'),
                  std::count(original.Text.begin(), original.Text.end(), '\n'))
            << original.Name;
        EXPECT_EQ(translated.Text.find("\r\n") != std::string::npos,
                  original.Text.find("\r\n") != std::string::npos)
            << original.Name;
    }

    // Same keys as the built-in window texts. Only captions must differ from the built-in value,
    // Items lists keep their count, and no other property may hold a line feed.
    EXPECT_EQ(KeysOf(file.WindowTexts), KeysOf(BuiltInTextList()));
    for (const auto& text : file.WindowTexts) {
        const TWindowText* original = FindBuiltInWindowText(text.Object, text.Property);
        ASSERT_NE(original, nullptr);
        if (text.Property == TWindowProperty::Items) {
            EXPECT_EQ(SplitItems(text.Value).size(), SplitItems(original->Value).size())
                << text.Object;
        }
        if (text.Property == TWindowProperty::Caption) {
            EXPECT_NE(text.Value, original->Value) << text.Object << " is not translated";
        }
        if (text.Property != TWindowProperty::Items) {
            EXPECT_EQ(text.Value.find('\n'), std::string::npos) << text.Object;
        }
        EXPECT_FALSE(text.Value.empty()) << text.Object;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ShippedLanguageTest,
                         ::testing::Values(std::pair{"english.lng", 1033},
                                           std::pair{"russian.lng", 1049}));

TEST(ShippedLanguagesTest, GiveTheSameWindowKeys) {
    // Compared directly, so a failure lists the window keys that one shipped file has and the
    // other lacks.
    EXPECT_EQ(KeysOf(ReadShipped("english.lng").WindowTexts),
              KeysOf(ReadShipped("russian.lng").WindowTexts));
}

}  // namespace
