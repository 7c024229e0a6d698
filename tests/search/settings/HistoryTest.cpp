/*
 * Tests LoadHistory and AddToHistory against real files in a fresh temporary cache folder for each
 * test. Loading splits a file into lines at CR LF, LF or CR. A missing or unreadable file gives an
 * empty list. Adding puts the text first, drops any entry equal to it in another letter case, and
 * rewrites the whole file as CR LF lines with mode 0600 and a ".lock" file beside it. Adding
 * builds on the file's current lines rather than the caller's list, so separate processes adding
 * at once keep every entry.
 */
#include "search/settings/History.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "search/base/TextLines.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using TItems = std::vector<std::string>;

// Uses lstat so a link's own mode is read. The mask keeps the permission, setuid, setgid and
// sticky bits and drops the file type. On failure the EXPECT records an error and the zeroed
// status yields 0.
mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Each test gets its own temporary folder, which serves as the cache directory passed to the
// history functions.
class HistoryTest : public ::testing::Test {
  protected:
    fs::path SiteFile() const { return Cache / SiteHistoryFile; }

    TTempFolder Temp{"sitewend-history"};
    // Declared after Temp, so it is initialised after Temp and can take its path.
    fs::path Cache = Temp.Path();
};

TEST_F(HistoryTest, LoadsTheLinesOfTheFile) {
    struct TCase {
        std::string Bytes;
        TItems Expected;
    };
    // A trailing line end adds no empty item, so "" gives nothing and a lone CR LF gives one empty
    // item. A blank line in the middle is kept, and multibyte bytes pass through unchanged.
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
        // Each case overwrites the same file, so no case sees an earlier one's lines.
        WriteFile(SiteFile(), c.Bytes);
        EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), c.Expected);
    }
}

// The three calls cover a cache folder without the file, a cache folder that does not exist, and a
// folder standing where the file should be.
TEST_F(HistoryTest, AMissingOrUnreadableFileGivesAnEmptyList) {
    EXPECT_EQ(LoadHistory(SiteHistoryFile, Cache.string()), TItems{});
    EXPECT_EQ(LoadHistory(SiteHistoryFile, (Cache / "missing").string()), TItems{});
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
    // Every line, the last included, ends in CR LF, and loading the file gives back exactly the
    // list.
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

    EXPECT_FALSE(AddToHistory(items, "", QueryHistoryFile, Cache.string()));

    EXPECT_EQ(items, TItems{"kept"});
    EXPECT_EQ(ReadFile(Cache / QueryHistoryFile), "kept\r\n");
    EXPECT_FALSE(AddToHistory(items, "", SiteHistoryFile, Cache.string()));
    EXPECT_FALSE(fs::exists(SiteFile()));
}

TEST_F(HistoryTest, NothingIsDroppedFromALongHistory) {
    TItems items;
    TItems expected;
    std::string expectedFile;
    for (int i = 1; i <= 20; ++i) {
        const std::string query = "query " + std::to_string(i);
        AddToHistory(items, query, QueryHistoryFile, Cache.string());
        // Prepending mirrors newest-first order. After 20 adds, all 20 texts are in the list, the
        // file and a reload.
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

// Both missing folder levels are created with 0700, and the history file and its lock with 0600.
TEST_F(HistoryTest, AMissingCacheDirectoryIsCreatedPrivately) {
    const fs::path missing = Cache / "not-yet" / "Cache";
    TItems items;
    EXPECT_TRUE(AddToHistory(items, "first", SiteHistoryFile, missing.string()));
    EXPECT_EQ(items, TItems{"first"});
    EXPECT_EQ(ReadFile(missing / SiteHistoryFile), "first\r\n");
    EXPECT_EQ(ModeOf(Cache / "not-yet"), 0700U);
    EXPECT_EQ(ModeOf(missing), 0700U);
    EXPECT_EQ(ModeOf(missing / SiteHistoryFile), 0600U);
    // The lock is the history file name plus ".lock" and is still there after the call.
    EXPECT_EQ(ModeOf(missing / (std::string(SiteHistoryFile) + ".lock")), 0600U);
}

TEST_F(HistoryTest, AFailedWriteKeepsTheListAndTheNextWriteCatchesUp) {
    TItems items{"older"};
    // With a directory at the file's path, the file can be neither loaded nor replaced.
    fs::create_directories(SiteFile());  // the file can be neither read nor replaced

    // Still true and the list still grows, so the result reports the list change, not the write.
    EXPECT_TRUE(AddToHistory(items, "missed", SiteHistoryFile, Cache.string()));
    EXPECT_EQ(items, (TItems{"missed", "older"}));
    EXPECT_TRUE(fs::is_directory(SiteFile()));

    fs::remove(SiteFile());
    AddToHistory(items, "next", SiteHistoryFile, Cache.string());
    // The next successful write stores the whole list, including the text whose write failed.
    EXPECT_EQ(ReadFile(SiteFile()), "next\r\nmissed\r\nolder\r\n");
}

TEST_F(HistoryTest, TheFileIsReplacedWholeWithOnlyItsLockBeside) {
    // The old content is longer than anything added, so a partial overwrite in place would show up
    // as stray bytes.
    WriteFile(SiteFile(), "a much longer line than anything written later\r\nsecond\r\n");
    TItems items = LoadHistory(SiteHistoryFile, Cache.string());
    AddToHistory(items, "x", SiteHistoryFile, Cache.string());
    EXPECT_EQ(ReadFile(SiteFile()),
              "x\r\na much longer line than anything written later\r\nsecond\r\n");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Cache)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the file and its lock remain, so the replacement leaves no temporary file behind.
    EXPECT_EQ(names, (std::vector<std::string>{std::string(SiteHistoryFile),
                                               std::string(SiteHistoryFile) + ".lock"}));
    EXPECT_EQ(ModeOf(SiteFile()), 0600U);
}

// Adding the top item again leaves a file that already holds the list as it would be written
// (no write, so no flush to the disk); any other file is replaced with the list in CR LF lines,
// 0600.
TEST_F(HistoryTest, AFileThatHoldsTheListAlreadyIsLeftUntouched) {
    // Mode is applied before adding. Replaced says whether the file at the name must be a new
    // inode afterwards.
    struct TCase {
        const char* Name;
        std::string Bytes;
        mode_t Mode;
        std::string Added;
        bool Replaced;
    };
    const std::vector<TCase> cases = {
        {"the top item again", "http://a/\r\nhttp://b/\r\n", 0600, "http://a/", false},
        {"the only item again", "http://a/\r\n", 0600, "http://a/", false},
        {"the top item in other letters", "http://a/\r\nhttp://b/\r\n", 0600, "HTTP://A/", true},
        {"the second item", "http://a/\r\nhttp://b/\r\n", 0600, "http://b/", true},
        {"lines ended by LF", "http://a/\nhttp://b/\n", 0600, "http://a/", true},
        {"a last line without its end", "http://a/\r\nhttp://b/", 0600, "http://a/", true},
        {"a file others may read", "http://a/\r\nhttp://b/\r\n", 0644, "http://a/", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(SiteFile());
        WriteFile(SiteFile(), c.Bytes);
        fs::permissions(SiteFile(), static_cast<fs::perms>(c.Mode));
        struct stat before {};
        ASSERT_EQ(lstat(SiteFile().c_str(), &before), 0);

        // The list starts empty, so what AddToHistory returns is built from the file's lines.
        TItems items;
        EXPECT_TRUE(AddToHistory(items, c.Added, SiteHistoryFile, Cache.string()));
        const TItems expected = items;
        EXPECT_EQ(items.front(), c.Added);
        // Whether replaced or not, the file must equal the list joined by JoinTextLines, with mode
        // 0600.
        EXPECT_EQ(ReadFile(SiteFile()), JoinTextLines(expected));
        EXPECT_EQ(ModeOf(SiteFile()), 0600U);
        struct stat after {};
        ASSERT_EQ(lstat(SiteFile().c_str(), &after), 0);
        // An atomic replacement puts a new file (inode) at the name.
        EXPECT_EQ(after.st_ino != before.st_ino, c.Replaced);
    }
}

// The caller's "mine" is not carried over. The file, rewritten by another writer, is the base, and
// its "MINE" stands in for it.
TEST_F(HistoryTest, TheLinesOfTheFileAreExtendedNotTheCallersCopy) {
    TItems items;
    AddToHistory(items, "mine", QueryHistoryFile, Cache.string());
    // Another process has written the file since.
    WriteFile(Cache / QueryHistoryFile, "theirs\r\nMINE\r\nolder\r\n");

    EXPECT_TRUE(AddToHistory(items, "new", QueryHistoryFile, Cache.string()));
    EXPECT_EQ(items, (TItems{"new", "theirs", "MINE", "older"}));
    EXPECT_EQ(ReadFile(Cache / QueryHistoryFile), "new\r\ntheirs\r\nMINE\r\nolder\r\n");

    // Adding "mine" removes "MINE" by its letter-case match, so the list keeps four items.
    EXPECT_TRUE(AddToHistory(items, "mine", QueryHistoryFile, Cache.string()));
    EXPECT_EQ(items, (TItems{"mine", "new", "theirs", "older"}));
}

TEST_F(HistoryTest, TwoProcessesAddingAtOnceLoseNothing) {
    constexpr int PerProcess = 40;
    const auto textOf = [](char process, int i) {
        return std::string(1, process) + std::to_string(i);
    };
    // The pipe is a start gate. A read returns 0 only once every write end is closed: each child
    // closes its inherited copy, and the parent closes its own after both forks.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (const char process : {'a', 'b'}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[1]);
            char go = 0;
            // Both start when the pipe is closed, so their adding overlaps.
            const bool started = read(ready[0], &go, 1) == 0;
            TItems items;
            for (int i = 0; i < PerProcess && started; ++i) {
                AddToHistory(items, textOf(process, i), QueryHistoryFile, Cache.string());
            }
            // _exit skips the test framework's exit handlers and stdio flushing, which the child
            // copied from the parent.
            _exit(started ? 0 : 1);
        }
        children.push_back(child);
    }
    close(ready[0]);
    close(ready[1]);
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const TItems history = LoadHistory(QueryHistoryFile, Cache.string());
    // The 80 texts are all distinct, even ignoring case, since each starts with its process
    // letter, so none may replace another.
    EXPECT_EQ(history.size(), 2U * PerProcess);
    for (const char process : {'a', 'b'}) {
        // Each process's texts are all there, newest first.
        TItems own;
        // How the two processes interleave is not fixed, but each one's own texts must appear in
        // order from index 39 down to 0.
        std::copy_if(history.begin(), history.end(), std::back_inserter(own),
                     [process](const std::string& item) { return item[0] == process; });
        TItems expected;
        for (int i = PerProcess - 1; i >= 0; --i) {
            expected.push_back(textOf(process, i));
        }
        EXPECT_EQ(own, expected);
    }
}

}  // namespace
