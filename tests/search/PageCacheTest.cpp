/*
 * Exercises the page cache helpers against real folders under the system temporary directory. Each
 * test gets a fresh folder from the TTempFolder fixture, which also points SITEWEND_HOME at a home
 * folder inside it, so ProgramFolder resolves there. Address mapping is checked both by exact
 * names and by resolving each path to confirm it stays inside the cache. Index merging, folder
 * moves and the cache commands are checked by comparing Snapshot maps of whole trees taken before
 * and after. FillCache builds a typical cache tree, including a symbolic link, that the move and
 * command tests reuse.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "search/CacheCommands.h"
#include "search/MoveFolder.h"
#include "search/PageCache.h"
#include "search/ProgramFolder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

void WriteFile(const fs::path& path, const std::string& bytes) {
    // Missing parent folders are created first, so tests can write deep cache paths directly.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // A fatal assertion inside a void helper returns only from this helper, not from the calling
    // test.
    ASSERT_TRUE(out.good()) << path;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads in binary mode so CR LF line ends survive the comparison. A missing file yields an
    // empty string, so an expectation of "" cannot tell a missing file from an empty one.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when path lies strictly inside folder once both are resolved.
bool IsInside(const fs::path& path, const fs::path& folder) {
    // weakly_canonical resolves links and real dot segments even for paths that do not exist yet.
    // A name such as [dot][dot] stays an ordinary component, while a real .. would climb upward
    // and fail the check.
    const fs::path inner = fs::weakly_canonical(path);
    const fs::path outer = fs::weakly_canonical(folder);
    auto innerPart = inner.begin();
    // Every component of the folder must match the path's component at the same position. For
    // example, /t/Cache/x against /t/Cache matches t and Cache and leaves x over, so the result is
    // true.
    for (const fs::path& part : outer) {
        if (innerPart == inner.end() || *innerPart != part) {
            return false;
        }
        ++innerPart;
    }
    // At least one extra component is required, so a folder never counts as inside itself.
    return innerPart != inner.end();
}

std::vector<std::string> NamesOf(const std::string& relative) {
    std::vector<std::string> names;
    // Splits the path into components, so each file or folder name can be checked against the
    // length limit on its own.
    for (const fs::path& part : fs::path(relative)) {
        names.push_back(part.string());
    }
    return names;
}

// Every file and symbolic link below folder with its content (or link target).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    // The directory iterator does not descend through directory links by default, and a link is
    // recorded by its target text, not by what it points to.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Keys are relative to the folder, so two trees in different places compare equal when
        // their contents match.
        const std::string name = entry.path().lexically_relative(folder).string();
        // is_symlink must be tested first, because is_regular_file follows the link and would read
        // the target's content instead.
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = ReadFile(entry.path());
        } else if (entry.is_directory()) {
            // Folders get a marker entry, so an empty folder still shows up and an extra folder
            // makes two snapshots differ.
            entries[name] = "<folder>";
        }
    }
    return entries;
}

// A cache as a search leaves it: pages, an index with its backup, histories, a results page, a
// symbolic link.
void FillCache(const fs::path& cache) {
    WriteFile(cache / "http/site/index.html", "<p>home</p>");
    WriteFile(cache / "http/site/index.html.txt", "http://site/\r\n");
    WriteFile(cache / "http/site/dir/a.html", "page a");
    // This name is the index backup form that CacheIndexBackupPathOf gives for a short index path.
    WriteFile(cache / "http/site/dir/a.html.txt.tmp", "http://site/old\r\n");
    WriteFile(cache / "site_history.txt", "http://site/\r\n");
    WriteFile(cache / "query_history.txt", "home\r\n");
    WriteFile(cache / "last_search.html", "<b>home</b>");
    // The link target is relative, so after the tree moves the link still names the moved a.html
    // and the snapshots compare equal.
    fs::create_symlink("dir/a.html", cache / "http/site/link.html");
}

class TTempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id plus this counter gives each test its own folder within a run. Any
        // leftover with the same name is removed before the folder is created.
        static int counter = 0;
        Folder = fs::temp_directory_path() /
                 ("sitewend-cache-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(Folder);
        fs::create_directories(Folder);
        // Cache is not created here. Tests make it through FillCache or WriteFile, and some tests
        // check that a call leaves it absent.
        Cache = Folder / "Cache";
        // Prefix ends in a separator, the form most CacheFilePathOf calls receive.
        Prefix = Cache.string() + "/";
        const char* home = std::getenv("SITEWEND_HOME");
        // The earlier value is kept so TearDown can restore it, or unset the variable if it had
        // none.
        SavedHome = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
        Home = Folder / "home";
        // ProgramFolder is expected to follow this variable, as the assertion in the cache
        // directory test checks. The home folder itself is never created here.
        setenv("SITEWEND_HOME", Home.c_str(), 1);
    }

    void TearDown() override {
        if (SavedHome) {
            setenv("SITEWEND_HOME", SavedHome->c_str(), 1);
        } else {
            unsetenv("SITEWEND_HOME");
        }
        std::error_code ignored;
        // The error_code overload keeps cleanup from throwing if a test leaves entries that cannot
        // be removed.
        fs::remove_all(Folder, ignored);
    }

    fs::path Folder;
    fs::path Cache;
    std::string Prefix;
    fs::path Home;
    std::optional<std::string> SavedHome;
};

// ---- Name mapping ----

using CacheFilePathOfTest = TTempFolder;

struct TMappingCase {
    std::string Address;
    bool IndexFile;
    std::string Expected;  // relative to the cache directory
};

TEST_F(CacheFilePathOfTest, MapsAddressesToNamesInsideTheCache) {
    const std::vector<TMappingCase> cases = {
        // The mapping as it stands.
        {"http://site/", false, "http/site/index.html"},
        {"http://site/", true, "http/site/index.html.txt"},
        {"http://site/dir/page.php?id=5", false, "http/site/dir/page.php[qsn]id=5.html"},
        {"http://site:81/a.HTM", false, "http/site/81/a.HTM"},
        {"http://site/a.htm", false, "http/site/a.htm"},
        {"http://site/a", false, "http/site/a.html"},
        {"http://site/a.html", false, "http/site/a.html"},
        {"http://site/a?b", false, "http/site/a[qsn]b.html"},
        {"http://site/a[qsn]b", false, "http/site/a[qsn]b.html"},
        {"http://site/a.php", true, "http/site/a.php.html.txt"},
        {"http://site/\"*<>|.html", false, "http/site/'[ast][abl][abr][veb].html"},
        {"http://site//b///c", false, "http/site/b/c.html"},
        {"http://site/dir/", false, "http/site/dir/index.html"},
        {"http://site/dir:", false, "http/site/dir/index.html"},
        {"", false, "index.html"},
        {"http://site/...", false, "http/site/....html"},
        {"http://site/.../x", false, "http/site/.../x.html"},
        {"http://site/.hidden/x", false, "http/site/.hidden/x.html"},
        // Addresses that would climb out of the cache.
        {".", false, "..html"},
        {"..", false, "...html"},
        {"../../etc/passwd", false, "[dot][dot]/[dot][dot]/etc/passwd.html"},
        {"http://site/../../../../etc/passwd", false,
         "http/site/[dot][dot]/[dot][dot]/[dot][dot]/[dot][dot]/etc/passwd.html"},
        {"http://site/./a", false, "http/site/[dot]/a.html"},
        {"http://site/../", true, "http/site/[dot][dot]/index.html.txt"},
        {"http://site/%2e%2e/%2e%2e/x", false, "http/site/[dot][dot]/[dot][dot]/x.html"},
        {"http://site/%2E%2e/", false, "http/site/[dot][dot]/index.html"},
        {"http://site/.%2E/%2e/x", false, "http/site/[dot][dot]/[dot]/x.html"},
        {"http://site/%2e%2e", false, "http/site/%2e%2e.html"},
        {"http://site/..%2f..%2fx", false, "http/site/..%2f..%2fx.html"},
        {"http:\\\\site\\..\\..\\x", false, "http/site/[dot][dot]/[dot][dot]/x.html"},
        {"..\\..\\..\\x", false, "[dot][dot]/[dot][dot]/[dot][dot]/x.html"},
        {"/etc/passwd", false, "etc/passwd.html"},
        {"//etc/passwd", false, "etc/passwd.html"},
        {"C:\\Windows\\win.ini", false, "C/Windows/win.ini.html"},
        {"file:///etc/passwd", false, "file/etc/passwd.html"},
        {"site_history.txt\0"s, false, "site_history.txt[nul].html"},
        {"http://site/a\0/../b"s, false, "http/site/a[nul]/[dot][dot]/b.html"},
        {"http://site/a.php?x=/../../etc&y=..", false,
         "http/site/a.php[qsn]x=/[dot][dot]/[dot][dot]/etc&y=...html"},
        {"http://site/?/..\\..", true, "http/site/[qsn]/[dot][dot]/...html.txt"},
    };
    // Every case must give the expected name, contain no NUL, resolve inside the cache, and come
    // out the same on repeated calls.
    for (const TMappingCase& c : cases) {
        SCOPED_TRACE("address: " + c.Address);
        // Folder creation is off, so nothing is written; IsInside still works because
        // weakly_canonical accepts missing paths.
        const std::string path = CacheFilePathOf(Prefix, c.Address, false, c.IndexFile);
        EXPECT_EQ(path, Prefix + c.Expected);
        // A NUL byte would cut the path short in system calls, so the table expects it written as
        // the text [nul] instead.
        EXPECT_EQ(path.find('\0'), std::string::npos);
        EXPECT_TRUE(IsInside(path, Cache)) << path;
        // A second call must give the same name, or a stored page could not be found again.
        EXPECT_EQ(CacheFilePathOf(Prefix, c.Address, false, c.IndexFile), path);
        // The prefix may be given without its separator.
        EXPECT_EQ(CacheFilePathOf(Cache.string(), c.Address, false, c.IndexFile), path);
    }
}

TEST_F(CacheFilePathOfTest, CreatesTheFoldersOnlyWhenAsked) {
    const std::string looked = CacheFilePathOf(Prefix, "http://site/a/b/c.html", false, false);
    // With creation off, not even the cache folder itself is made.
    EXPECT_FALSE(fs::exists(Cache));

    // With creation on, the parent folders appear, but the page file itself is not written.
    const std::string stored = CacheFilePathOf(Prefix, "http://site/a/b/c.html", true, false);
    EXPECT_EQ(stored, looked);
    EXPECT_TRUE(fs::is_directory(Cache / "http/site/a/b"));
    EXPECT_FALSE(fs::exists(stored));

    // Even an address made of .. segments has its folders created under the cache. The snapshot of
    // the whole temporary folder then checks that nothing but folders inside Cache appeared.
    CacheFilePathOf(Prefix, "http://site/../../../../x", true, true);
    EXPECT_TRUE(fs::is_directory(Cache / "http/site/[dot][dot]/[dot][dot]/[dot][dot]"));
    for (const auto& [name, content] : Snapshot(Folder)) {
        EXPECT_TRUE(name.starts_with("Cache")) << name;
        EXPECT_EQ(content, "<folder>") << name;
    }
}

TEST_F(CacheFilePathOfTest, ShortensLongNamesStablyAndDistinctly) {
    // 300 repeated bytes run past MaxCacheNameLength, so every address below has a component that
    // must be shortened.
    const std::string longName(300, 'a');
    const std::vector<std::string> addresses = {
        "http://site/" + longName,
        "http://site/" + longName + "b",
        "http://site/" + longName + "/" + longName,
        "http://site/" + longName + "b/" + longName,
        "http://site/" + longName + "?q=/../" + longName + "..",
        "http://" + longName + "/index.html",
        "http://site/" + std::string(300, '.') + "/x",
        "http://site/" + std::string(100, '?'),
    };
    // Maps each path to the first address that produced it; a repeat fails and names the earlier
    // address.
    std::map<std::string, std::string> seen;
    for (const std::string& address : addresses) {
        // Both the page name and the index name of each address are checked, and they must differ
        // from each other too.
        for (const bool indexFile : {false, true}) {
            SCOPED_TRACE(address.substr(0, 40) + "... index " + std::to_string(indexFile));
            // Creating the folders here lets the page be written through the path further down.
            const std::string path = CacheFilePathOf(Prefix, address, true, indexFile);
            EXPECT_TRUE(IsInside(path, Cache)) << path;
            EXPECT_EQ(CacheFilePathOf(Prefix, address, false, indexFile), path);
            const std::string relative = path.substr(Prefix.size());
            for (const std::string& name : NamesOf(relative)) {
                // The limit applies to each component on its own, not to the whole relative path.
                EXPECT_LE(name.size(), MaxCacheNameLength) << name;
            }
            // Shortening must keep the final extension, so pages and indexes remain recognisable.
            EXPECT_TRUE(relative.ends_with(indexFile ? ".txt" : ".html")) << relative;
            EXPECT_TRUE(seen.emplace(path, address).second) << "shared with " << seen[path];
            // The page can be stored there and found again.
            WriteFile(path, address);
            EXPECT_EQ(ReadFile(CacheFilePathOf(Prefix, address, false, indexFile)), address);
        }
    }
}

TEST_F(CacheFilePathOfTest, ShortensOnlyPastTheLimit) {
    const std::size_t limit = MaxCacheNameLength;
    // "x...x.html": the name is the length of the x's plus 5.
    const std::string fits = "http://site/" + std::string(limit - 5, 'x') + ".html";
    EXPECT_EQ(CacheFilePathOf(Prefix, fits, false, false),
              Prefix + "http/site/" + std::string(limit - 5, 'x') + ".html");

    // One more x makes the name limit + 1 bytes long, so it must be shortened to exactly the
    // limit.
    const std::string over = "http://site/" + std::string(limit - 4, 'x') + ".html";
    const std::string name = NamesOf(CacheFilePathOf(Prefix, over, false, false)).back();
    EXPECT_EQ(name.size(), limit);
    // The expected shortened form is a kept prefix, a '~', 16 lowercase hex digits, then the
    // original extension.
    const std::size_t mark = name.rfind('~');
    ASSERT_NE(mark, std::string::npos);
    // The kept prefix must consist only of the name's leading x's, with no other bytes inserted.
    EXPECT_EQ(name.substr(0, mark), std::string(mark, 'x'));
    EXPECT_EQ(name.substr(mark + 1 + 16), ".html");
    EXPECT_EQ(name.substr(mark + 1, 16).find_first_not_of("0123456789abcdef"), std::string::npos);

    // A folder name keeps no extension.
    const std::string folder = "http://site/" + std::string(limit + 1, 'y') + "/p.html";
    // The components are http, site, the shortened folder and p.html, hence four.
    const std::vector<std::string> names =
        NamesOf(CacheFilePathOf(Prefix, folder, false, false).substr(Prefix.size()));
    ASSERT_EQ(names.size(), 4U);
    EXPECT_EQ(names[2].size(), limit);
    // The folder keeps only y's before its '~', with no extension added after the mark.
    EXPECT_EQ(names[2].substr(0, names[2].rfind('~')).find_first_not_of('y'), std::string::npos);
    EXPECT_EQ(names[3], "p.html");
}

TEST_F(CacheFilePathOfTest, DoesNotCutInsideAUtf8Character) {
    std::string word;
    // 200 two-byte letters make a 400-byte name, past the limit.
    for (int i = 0; i < 200; ++i) {
        word += "\xD0\xB6";  // a two-byte letter
    }
    // A one-byte 'a' in front shifts every letter boundary by one, so a cut at a fixed byte count
    // would split a letter in one of the two runs.
    for (const std::string& tail : {""s, "a"s}) {
        const std::string name =
            NamesOf(CacheFilePathOf(Prefix, "http://site/" + tail + word, false, false)).back();
        // kept is the text between the tail and the '~'; an even length means only whole two-byte
        // letters remained.
        const std::string kept = name.substr(tail.size(), name.rfind('~') - tail.size());
        EXPECT_EQ(kept.size() % 2, 0U) << name;
        EXPECT_LE(name.size(), MaxCacheNameLength);
    }
}

// ---- Cache directory ----

using CacheDirectoryTest = TTempFolder;

TEST_F(CacheDirectoryTest, FollowsTheSettingOrFallsBackToTheProgramFolder) {
    const fs::path chosen = Folder / "chosen";
    fs::create_directories(chosen);
    const std::string programCache = (ProgramFolder() / "Cache").string();
    // The fallback cases depend on this, since they expect the Cache under the fixture's home
    // folder.
    ASSERT_EQ(fs::weakly_canonical(ProgramFolder()), fs::weakly_canonical(Home));

    // An empty setting and a missing folder both fall back to the program folder, and any number
    // of trailing slashes collapses to one separator.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", programCache},
        {chosen.string(), chosen.string() + "/Cache"},
        {chosen.string() + "/", chosen.string() + "/Cache"},
        {chosen.string() + "//", chosen.string() + "/Cache"},
        {(Folder / "missing").string(), programCache},
        {(Folder / "missing").string() + "/", programCache},
    };
    for (const auto& [setting, expected] : cases) {
        SCOPED_TRACE("setting: " + setting);
        EXPECT_EQ(CacheDirectory(setting), expected);
    }
    // CacheDirectory only computes the name; it must not create the Cache folder.
    EXPECT_FALSE(fs::exists(chosen / "Cache"));
}

// ---- Index backup and merge ----

using CacheIndexTest = TTempFolder;

TEST_F(CacheIndexTest, MergeSortsDropsDuplicatesAndUncachedLinesAndRemovesTheBackup) {
    // Pages exist only for a, c and s. The lines B, A and x have none, and letter case matters to
    // the file system here.
    const std::string indexPath = CacheFilePathOf(Prefix, "s", true, true);
    for (const char* page : {"a", "c", "s"}) {
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "page");
    }
    WriteFile(indexPath, "B\r\na\r\nx\r\n");
    // The backup's lines are merged with the index's lines.
    WriteFile(indexPath + ".tmp", "A\r\nc\r\n");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "s"));

    // B, A and x are dropped as uncached, the duplicate-free rest is sorted, and s appears because
    // its page exists even though neither file lists it.
    EXPECT_EQ(ReadFile(indexPath), "a\r\nc\r\ns\r\n");
    EXPECT_FALSE(fs::exists(indexPath + ".tmp"));
}

TEST_F(CacheIndexTest, MergeOrdersIgnoringCaseAndKeepsTheFirstSpelling) {
    for (const char* page :
         {"http://s/b", "http://s/B", "http://s/_x", "http://s/C", "http://s/"}) {
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "page");
    }
    const std::string indexPath = (Folder / "index.txt").string();
    // Line ends as other programs may leave them; no backup.
    WriteFile(indexPath,
              "http://s/b\nhttp://s/B\rhttp://s/_x\r\nhttp://s/C\nhttp://s/A\n"
              "mailto:me@s\n\nhttp://s/never-fetched");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://s/"));

    EXPECT_EQ(ReadFile(indexPath), "http://s/\r\nhttp://s/_x\r\nhttp://s/b\r\nhttp://s/C\r\n");
    for (const auto& entry : fs::directory_iterator(Folder)) {
        // No file whose name begins with .index.txt may remain beside the index after the merge.
        EXPECT_FALSE(entry.path().filename().string().starts_with(".index.txt"))
            << "left over: " << entry.path();
    }
}

TEST_F(CacheIndexTest, MergeKeepsTheCachedSpellingOfAnAddress) {
    // Letter case matters to the file system: only the backup's spelling has a page.
    WriteFile(CacheFilePathOf(Prefix, "http://s/page", true, false), "page");
    WriteFile(CacheFilePathOf(Prefix, "http://s/", true, false), "home");
    const std::string indexPath = (Folder / "index.txt").string();
    WriteFile(indexPath, "http://s/PAGE\r\n");
    // PAGE and Page have no page, while page does.
    WriteFile(indexPath + ".tmp", "http://s/page\r\nhttp://s/Page\r\n");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://s/"));

    // Only the spelling whose page exists survives, next to the start address.
    EXPECT_EQ(ReadFile(indexPath), "http://s/\r\nhttp://s/page\r\n");
}

TEST_F(CacheIndexTest, MergeOfAMissingIndexListsTheStartAddressAlone) {
    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    // With no index, no backup and no start page, the result reads as empty, whether the file is
    // absent or empty.
    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    EXPECT_EQ(ReadFile(indexPath), "");

    WriteFile(CacheFilePathOf(Prefix, "http://site/", true, false), "home");
    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    // Once the start page exists, its address becomes the only line.
    EXPECT_EQ(ReadFile(indexPath), "http://site/\r\n");
}

TEST_F(CacheIndexTest, AFailedMergeKeepsTheBackup) {
    const std::string indexPath = (Folder / "index.txt").string();
    WriteFile(CacheFilePathOf(Prefix, "a", true, false), "page");
    fs::create_directories(indexPath);  // the index cannot be replaced
    WriteFile(indexPath + ".tmp", "a\r\n");

    // When the index cannot be written, the call returns false.
    EXPECT_FALSE(MergeCacheIndex(Prefix, indexPath, "a"));

    // The backup survives the failure, so its lines are not lost.
    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "a\r\n");
}

TEST_F(CacheIndexTest, BackUpWritesTheLinesBesideTheIndex) {
    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    // For a short index path the backup name is simply the index path plus .tmp.
    EXPECT_EQ(CacheIndexBackupPathOf(indexPath), indexPath + ".tmp");
    WriteFile(indexPath + ".tmp", "stale\r\nlines\r\nmore\r\n");

    // Lines keep their order, each followed by CR LF, the empty one included; the stale content is
    // replaced, not appended to.
    EXPECT_TRUE(BackUpCacheIndex({"http://site/b", "", "http://site/a"}, indexPath));
    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "http://site/b\r\n\r\nhttp://site/a\r\n");

    // An empty list still writes the backup, leaving it empty.
    EXPECT_TRUE(BackUpCacheIndex({}, indexPath));
    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "");

    // A missing parent folder makes the backup fail, and that folder is not created.
    EXPECT_FALSE(BackUpCacheIndex({"x"}, (Folder / "missing/index.txt").string()));
    EXPECT_FALSE(fs::exists(Folder / "missing"));
}

TEST_F(CacheIndexTest, LongStartAddressesKeepTheirIndexBackupAndPages) {
    // "c...c.html.txt" is the length of the c's plus 9: at, just over and far over the limit.
    for (const std::size_t length :
         {MaxCacheNameLength - 9, MaxCacheNameLength - 8, std::size_t{300}}) {
        SCOPED_TRACE("name of " + std::to_string(length));
        // For 300 the index name is shortened, so the backup and the merge must work on a
        // shortened name.
        const std::string start = "http://site/" + std::string(length, 'c');
        const std::string indexPath = CacheFilePathOf(Prefix, start, true, true);
        const std::string page = start + "/p";
        WriteFile(indexPath, page + "\r\n");
        WriteFile(CacheFilePathOf(Prefix, start, true, false), "start");
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "p");

        ASSERT_TRUE(BackUpCacheIndex({start + "/old"}, indexPath));
        // The old page is written only after the backup, so the merge sees it as cached.
        WriteFile(CacheFilePathOf(Prefix, start + "/old", true, false), "old");
        ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, start));

        // Sorted order puts start first as a prefix of the others, then /old before /p.
        EXPECT_EQ(ReadFile(indexPath), start + "\r\n" + start + "/old\r\n" + page + "\r\n");
        // A successful merge removes the backup, even when its name had to be shortened.
        EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(indexPath)));
    }
}

TEST_F(CacheIndexTest, BackupNamesStayWithinTheFileSystemLimit) {
    // A 250-byte name leaves no room to append .tmp within a 255-byte name.
    const std::string indexPath = (Folder / std::string(250, 'i')).string();
    const std::string backup = CacheIndexBackupPathOf(indexPath);
    EXPECT_EQ(fs::path(backup).parent_path(), Folder);
    // The backup name must stay at or below 255 minus 8 bytes.
    EXPECT_LE(fs::path(backup).filename().string().size(), 255U - 8U);
    EXPECT_TRUE(backup.ends_with(".tmp"));
    // The shortened backup name must be stable for one index and differ for another.
    EXPECT_EQ(CacheIndexBackupPathOf(indexPath), backup);
    EXPECT_NE(CacheIndexBackupPathOf(indexPath + "j"), backup);
    // Writing through the shortened name proves the file system accepts it.
    EXPECT_TRUE(BackUpCacheIndex({"line"}, indexPath));
    EXPECT_EQ(ReadFile(backup), "line\r\n");
}

// ---- Moving and deleting folders ----

using MoveFolderTest = TTempFolder;

TEST_F(MoveFolderTest, MovesTheFolderIntoAnotherFolder) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const fs::path target = Folder / "new" / "place";

    // A target that does not exist is created, and the folder lands inside it under its own name;
    // 0 means success.
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), target.string()), 0);

    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_EQ(Snapshot(target / "Cache"), before);
}

TEST_F(MoveFolderTest, MovesNothingWhenTheFolderIsAlreadyThere) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    // Each form names Cache itself or the folder already holding it, including a trailing slash
    // and dot segments; all must succeed without touching the tree.
    for (const std::string& to : {Cache.string(), Folder.string(), Folder.string() + "/",
                                  (Folder / "." / "Cache" / "..").string()}) {
        SCOPED_TRACE("to: " + to);
        EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), to), 0);
        EXPECT_EQ(Snapshot(Cache), before);
    }
}

TEST_F(MoveFolderTest, RefusesToMoveAFolderIntoItself) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    // A nonzero result is failure; the destination lies inside the source, whether it exists or
    // not.
    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), (Cache / "http").string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), (Cache / "deeper/still").string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(MoveFolderTest, MergesIntoAFolderOfTheSameName) {
    FillCache(Cache);
    const fs::path target = Folder / "other";
    // The target already holds a Cache with an older history and a page of its own.
    WriteFile(target / "Cache/site_history.txt", "older history\r\n");
    WriteFile(target / "Cache/http/other/index.html", "kept");
    // Same-named files from the source replace the target's, so the older history is lost, while
    // entries only in the target stay.
    auto expected = Snapshot(Cache);
    expected["http/other"] = "<folder>";
    expected["http/other/index.html"] = "kept";

    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), target.string()), 0);

    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_EQ(Snapshot(target / "Cache"), expected);
}

TEST_F(MoveFolderTest, LeavesEverythingWhenTheMoveCannotBeMade) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const fs::path target = Folder / "blocked";
    // A file named Cache at the target blocks the move, and the source must be left whole.
    WriteFile(target / "Cache", "a file, not a folder");

    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), target.string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
    // A missing source also fails.
    EXPECT_NE(MoveOrDeleteFolder((Folder / "absent").string(), target.string()), 0);
}

TEST_F(MoveFolderTest, DeletesWhenNoDestinationIsGiven) {
    FillCache(Cache);
    // An empty destination deletes the folder while its parent remains.
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), ""), 0);
    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_TRUE(fs::exists(Folder));
}

TEST_F(MoveFolderTest, MovesAcrossFileSystems) {
    const fs::path shm = "/dev/shm";
    struct stat shmStat {};
    struct stat tmpStat {};
    // The test runs only when /dev/shm is on a different device from the temporary folder, so the
    // move must cross file systems.
    if (stat(shm.c_str(), &shmStat) != 0 || stat(Folder.c_str(), &tmpStat) != 0 ||
        shmStat.st_dev == tmpStat.st_dev) {
        GTEST_SKIP() << "/dev/shm and " << Folder << " are on the same file system";
    }
    const fs::path source = shm / ("sitewend-move-" + std::to_string(getpid()));
    // Clears any leftover from an earlier run with the same process id.
    fs::remove_all(source);
    FillCache(source / "Cache");
    const auto before = Snapshot(source / "Cache");

    // Into an empty place: the whole tree is copied, then the source removed.
    EXPECT_EQ(MoveOrDeleteFolder((source / "Cache").string(), Folder.string()), 0);
    EXPECT_FALSE(fs::exists(source / "Cache"));
    EXPECT_EQ(Snapshot(Cache), before);

    // Back again, into a folder of the same name: merged file by file, a link replacing a file.
    WriteFile(source / "Cache/site_history.txt", "replaced\r\n");
    // The source now holds a regular file where the moving tree has a link. The expected snapshot
    // keeps the link, so the moving entry replaces the file.
    WriteFile(source / "Cache/http/site/link.html", "replaced by the link");
    WriteFile(source / "Cache/http/shm/index.html", "kept");
    auto expected = before;
    expected["http/shm"] = "<folder>";
    expected["http/shm/index.html"] = "kept";
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), source.string()), 0);
    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_EQ(Snapshot(source / "Cache"), expected);
    // TearDown removes only Folder, so this tree outside it is removed here.
    fs::remove_all(source);
}

// ---- The user's cache commands ----

using CacheCommandsTest = TTempFolder;

TEST_F(CacheCommandsTest, MovesTheCacheToTheChosenFolder) {
    const fs::path oldFolder = Folder / "old";
    const fs::path newFolder = Folder / "new";
    fs::create_directories(newFolder);
    FillCache(oldFolder / "Cache");
    const auto before = Snapshot(oldFolder / "Cache");

    // The callback supplies the chosen folder. The returned setting is that folder, and
    // CacheDirectory of it names the moved cache.
    const auto setting =
        MoveCacheFolder(oldFolder.string(), [&] { return std::optional(newFolder.string()); });

    ASSERT_EQ(setting, newFolder.string());
    EXPECT_EQ(CacheDirectory(*setting), (newFolder / "Cache").string());
    EXPECT_EQ(Snapshot(newFolder / "Cache"), before);
    EXPECT_FALSE(fs::exists(oldFolder / "Cache"));
}

TEST_F(CacheCommandsTest, CancelChangesNothing) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    int asked = 0;
    // An empty optional from the callback means the user cancelled; the counter checks the
    // question is asked exactly once.
    const auto setting = MoveCacheFolder(Folder.string(), [&] {
        ++asked;
        return std::optional<std::string>();
    });
    EXPECT_EQ(setting, std::nullopt);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, AnUnusableChoiceMovesTheCacheToTheProgramFolder) {
    // An empty choice and a missing folder are both unusable, so the cache goes to the program
    // folder and the setting names it.
    for (const std::string& chosen : {""s, (Folder / "missing").string()}) {
        SCOPED_TRACE("chosen: " + chosen);
        FillCache(Cache);
        const auto before = Snapshot(Cache);

        const auto setting =
            MoveCacheFolder(Folder.string(), [&] { return std::optional(chosen); });

        ASSERT_EQ(setting, ProgramFolder().string());
        EXPECT_EQ(Snapshot(ProgramFolder() / "Cache"), before);
        EXPECT_FALSE(fs::exists(Cache));
        // The missing folder must not be created by the failed choice.
        EXPECT_FALSE(fs::exists(Folder / "missing"));
        // Removing the moved cache lets the next iteration start with no program-folder cache to
        // merge into.
        fs::remove_all(ProgramFolder() / "Cache");
    }
}

TEST_F(CacheCommandsTest, ChoosingTheFolderThatHoldsTheCacheMovesNothing) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(Folder.string() + "/"); });
    ASSERT_EQ(setting, Folder.string() + "/");
    EXPECT_EQ(CacheDirectory(*setting), Cache.string());
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, WithoutACacheYetTheNewCacheDirectoryIsCreated) {
    const fs::path newFolder = Folder / "new";
    fs::create_directories(newFolder);
    // No Cache exists yet, so the chosen folder gets a new empty one instead of a moved tree.
    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(newFolder.string()); });
    ASSERT_EQ(setting, newFolder.string());
    EXPECT_TRUE(fs::is_directory(newFolder / "Cache"));
    EXPECT_TRUE(fs::is_empty(newFolder / "Cache"));
}

TEST_F(CacheCommandsTest, AFailedMoveKeepsTheSettingAndTheCache) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const fs::path newFolder = Folder / "new";
    // A file in the way makes the move fail; the setting is not changed and the old cache stays
    // intact.
    WriteFile(newFolder / "Cache", "a file in the way");

    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(newFolder.string()); });

    EXPECT_EQ(setting, std::nullopt);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, ClearingDeletesEverythingAndLeavesAnEmptyCache) {
    FillCache(Cache);
    int asked = 0;
    // The confirmation callback returns true, so the cache is emptied and the call returns true.
    EXPECT_TRUE(ClearCache(Folder.string(), [&] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::is_directory(Cache));
    EXPECT_TRUE(fs::is_empty(Cache));
}

TEST_F(CacheCommandsTest, ClearingAsksFirstAndOnlyWhenThereIsACache) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    // Declining returns false and leaves the cache untouched.
    EXPECT_FALSE(ClearCache(Folder.string(), [] { return false; }));
    EXPECT_EQ(Snapshot(Cache), before);

    fs::remove_all(Cache);
    int asked = 0;
    // With no cache, no question is asked, false is returned, and no cache folder is created.
    EXPECT_FALSE(ClearCache(Folder.string(), [&] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fs::exists(Cache));
}

}  // namespace
