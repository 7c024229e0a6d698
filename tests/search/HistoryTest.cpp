/*
 * Unit tests for the history functions. LoadHistory reads a history file in a cache folder as a
 * list of lines. AddToHistory puts a text at the top of a list, removes an earlier entry equal to
 * it ignoring letter case, and rewrites the file. Each test gets a fresh folder under the temp
 * directory, which TearDown removes. The tests cover line splitting, empty and missing files,
 * order and duplicates, keeping the two files apart, and a write that fails.
 */
#include "search/History.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TItems = std::vector<std::string>;

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // An ASSERT inside a void helper returns only from the helper; the failure is recorded and the
    // calling test goes on.
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the raw bytes with no newline translation; a file that cannot be opened gives an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the counter keep folders apart between tests and between test
        // processes running at once.
        static int counter = 0;
        Cache = fs::temp_directory_path() /
                ("sitewend-history-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        // Clears anything left from an earlier run that had the same process id.
        fs::remove_all(Cache);
        fs::create_directories(Cache);
    }

    void TearDown() override {
        // The error_code overload keeps TearDown from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(Cache, ignored);
    }

    fs::path SiteFile() const { return Cache / SiteHistoryFile; }

    fs::path Cache;
};

TEST_F(HistoryTest, LoadsTheLinesOfTheFile) {
    struct TCase {
        std::string Bytes;
        TItems Expected;
    };
    // A lone CR also ends a line, and a last line without a newline still counts. An empty file
    // gives no items, while a lone CRLF gives one empty item. Blank lines in the middle are kept,
    // and non-ASCII bytes come back unchanged.
    const std::vector<TCase> cases = {
        {"http://b/\r\nhttp://a/\r\n", {"http://b/", "http://a/"}},
        {"b\na\n", {"b", "a"}},
        {"b\ra", {"b", "a"}},
        {"only", {"only"}},
        {"", {}},
        {"\r\n", {""}},
        {"first\r\n\r\nthird\r\n", {"first", "", "third"}},
        {"\xD0\xBF\xD0\xBE\xD1\x88\xD1\x83\xD0\xBA\r\n",
         {"\xD0\xBF\xD0\xBE\xD1\x88\xD1\x83\xD0\xBA"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE("bytes: " + c.Bytes);
        WriteFile(SiteFile(), c.Bytes);
        EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), c.Expected);
    }
}

TEST_F(HistoryTest, AMissingOrUnreadableFileGivesAnEmptyList) {
    EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), TItems{});
    EXPECT_EQ(LoadHistory(SiteHistoryFile, (Cache / "missing").string()), TItems{});
    // A folder with the file's name makes the read fail, and the result is still an empty list.
    fs::create_directories(Cache / QueryHistoryFile);  // a folder cannot be read as lines
    EXPECT_EQ(LoadHistory(QueryHistoryFile, Cache.string()), TItems{});
}

TEST_F(HistoryTest, NewestFirstAndARepeatedTextMovesUpInItsNewestSpelling) {
    TItems items;
    for (const char* text : {"http://a/", "http://b/", "http://c/"}) {
        EXPECT_TRUE(AddToHistory(items, text, SiteHistoryFile, Cache.string()));
    }
    EXPECT_EQ(items, (TItems{"http://c/", "http://b/", "http://a/"}));

    EXPECT_TRUE(AddToHistory(items, "HTTP://A/", SiteHistoryFile, Cache.string()));
    EXPECT_EQ(items, (TItems{"HTTP://A/", "http://c/", "http://b/"}));
    EXPECT_EQ(ReadFile(SiteFile()), "HTTP://A/\r\nhttp://c/\r\nhttp://b/\r\n");
    EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), items);

    // The top item again: the list keeps its length.
    EXPECT_TRUE(AddToHistory(items, "http://a/", SiteHistoryFile, Cache.string()));
    EXPECT_EQ(items, (TItems{"http://a/", "http://c/", "http://b/"}));
}

TEST_F(HistoryTest, SameSiteInOtherLetterCaseLeavesOneEntry) {
    TItems items;
    AddToHistory(items, "http://site/", SiteHistoryFile, Cache.string());
    AddToHistory(items, "HTTP://SITE/", SiteHistoryFile, Cache.string());
    EXPECT_EQ(items, TItems{"HTTP://SITE/"});
    EXPECT_EQ(ReadFile(SiteFile()), "HTTP://SITE/\r\n");
}

TEST_F(HistoryTest, AnEmptyTextChangesNothing) {
    WriteFile(Cache / QueryHistoryFile, "kept\r\n");
    TItems items = LoadHistory(QueryHistoryFile, Cache.string());

    // Empty text returns false and leaves both the list and the file as they were.
    EXPECT_FALSE(AddToHistory(items, "", QueryHistoryFile, Cache.string()));

    EXPECT_EQ(items, TItems{"kept"});
    EXPECT_EQ(ReadFile(Cache / QueryHistoryFile), "kept\r\n");
    EXPECT_FALSE(AddToHistory(items, "", SiteHistoryFile, Cache.string()));
    // No site file is created by an empty text either.
    EXPECT_FALSE(fs::exists(SiteFile()));
}

TEST_F(HistoryTest, NothingIsDroppedFromALongHistory) {
    TItems items;
    TItems expected;
    std::string expectedFile;
    // Twenty entries all remain, newest first, in the list, the file and a reload.
    for (int i = 1; i <= 20; ++i) {
        const std::string query = "query " + std::to_string(i);
        AddToHistory(items, query, QueryHistoryFile, Cache.string());
        expected.insert(expected.begin(), query);
        expectedFile = query + "\r\n" + expectedFile;
    }
    EXPECT_EQ(items, expected);
    EXPECT_EQ(ReadFile(Cache / QueryHistoryFile), expectedFile);
    EXPECT_EQ(LoadHistory(QueryHistoryFile, Cache.string()), expected);
}

TEST_F(HistoryTest, TheTwoHistoriesAreKeptApart) {
    TItems sites;
    TItems queries;
    AddToHistory(sites, "http://site/", SiteHistoryFile, Cache.string());
    AddToHistory(queries, "word", QueryHistoryFile, Cache.string());
    EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), TItems{"http://site/"});
    EXPECT_EQ(LoadHistory(QueryHistoryFile, Cache.string()), TItems{"word"});
}

TEST_F(HistoryTest, AFailedWriteKeepsTheListAndTheNextWriteCatchesUp) {
    const fs::path missing = Cache / "not-yet";
    TItems items{"older"};

    // With the folder missing, the call still returns true and updates the list, but no file or
    // folder appears.
    EXPECT_TRUE(AddToHistory(items, "missed", SiteHistoryFile, missing.string()));
    EXPECT_EQ(items, (TItems{"missed", "older"}));
    EXPECT_FALSE(fs::exists(missing));

    fs::create_directories(missing);
    AddToHistory(items, "next", SiteHistoryFile, missing.string());
    // The next successful write stores the whole list, so the entry whose write failed is on disk
    // now.
    EXPECT_EQ(ReadFile(missing / SiteHistoryFile), "next\r\nmissed\r\nolder\r\n");
}

TEST_F(HistoryTest, TheFileIsReplacedWholeWithNothingLeftBeside) {
    WriteFile(SiteFile(), "a much longer line than anything written later\r\nsecond\r\n");
    TItems items = LoadHistory(SiteHistoryFile, Cache.string());
    AddToHistory(items, "x", SiteHistoryFile, Cache.string());
    // The file is rewritten from the list, and nothing of the old longer line is left past the new
    // end.
    EXPECT_EQ(ReadFile(SiteFile()),
              "x\r\na much longer line than anything written later\r\nsecond\r\n");
    items = {"y"};
    AddToHistory(items, "z", SiteHistoryFile, Cache.string());
    // The file mirrors the list it was given, not the file's earlier content, so the two older
    // lines are gone.
    EXPECT_EQ(ReadFile(SiteFile()), "z\r\ny\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Cache)) {
        names.push_back(entry.path().filename().string());
    }
    // Only the history file remains, with no temporary or backup file beside it.
    EXPECT_EQ(names, std::vector<std::string>{std::string(SiteHistoryFile)});
}

}  // namespace
