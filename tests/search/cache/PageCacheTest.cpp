/*
 * Tests how the page cache lays out and handles its files, end to end. CacheFilePathOf maps an
 * address to a path inside the cache, and caches written under earlier naming schemes stay
 * readable. No symbolic link below the cache is followed, and the cache directory is chosen from a
 * setting. An index is backed up, journaled and merged, files and folders are made for the owner
 * alone, and the user's commands move, delete and clear the cache folder. Each test runs in a
 * fresh temporary folder, with SITEWEND_HOME pointed into it so ProgramFolder lands there too.
 * Snapshot and EntryNames let a test compare a whole tree before and after a call.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "crawler/ResultsFile.h"
#include "search/base/AtomicFile.h"
#include "search/cache/CacheCommands.h"
#include "search/cache/MoveFolder.h"
#include "search/cache/PageCache.h"
#include "search/cache/PageRecord.h"
#include "search/cache/ResultsPage.h"
#include "search/settings/ProgramFolder.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The names in folder, sorted.
std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory_iterator yields entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

// True when path lies strictly inside folder once both are resolved.
bool IsInside(const fs::path& path, const fs::path& folder) {
    // weakly_canonical resolves links and '..' in the part of the path that exists and normalizes
    // the rest. So a path that climbs out is caught even when its folders do not exist yet.
    const fs::path inner = fs::weakly_canonical(path);
    const fs::path outer = fs::weakly_canonical(folder);
    auto innerPart = inner.begin();
    // Walks the folder's parts in step with the path's. E.g. /t/Cache/http against /t/Cache
    // matches "/", "t" and "Cache" and leaves "http", so it is inside. /t/Cache itself leaves
    // nothing and is not inside.
    for (const fs::path& part : outer) {
        if (innerPart == inner.end() || *innerPart != part) {
            return false;
        }
        ++innerPart;
    }
    return innerPart != inner.end();
}

// Splits a relative path into its names, e.g. "http/site/a.html" into http, site and a.html, so
// each name's length can be checked on its own.
std::vector<std::string> NamesOf(const std::string& relative) {
    std::vector<std::string> names;
    for (const fs::path& part : fs::path(relative)) {
        names.push_back(part.string());
    }
    return names;
}

// Every file and symbolic link below folder with its content (or link target).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        // Links are tested first because is_regular_file and is_directory on a directory_entry
        // follow the link. recursive_directory_iterator does not enter linked folders by default,
        // so a link is recorded once, by its target text.
        if (entry.is_symlink()) {
            entries[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = ReadFile(entry.path());
        } else if (entry.is_directory()) {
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
    // A leftover index backup beside a page, so a move must carry side files as well as pages.
    WriteFile(cache / "http/site/dir/a.html.txt.tmp", "http://site/old\r\n");
    WriteFile(cache / "site_history.txt", "http://site/\r\n");
    WriteFile(cache / "query_history.txt", "home\r\n");
    WriteFile(cache / "last_search.html", "<b>home</b>");
    // A relative target, so the link still points at dir/a.html after the tree is moved or copied,
    // and Snapshot compares its text unchanged.
    fs::create_symlink("dir/a.html", cache / "http/site/link.html");
}

// A fresh folder for each test, with SITEWEND_HOME pointing into it for the test's length.
class CacheFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The text getenv returns may be overwritten by setenv, so it is copied into SavedHome
        // before the variable is changed.
        const char* home = std::getenv("SITEWEND_HOME");
        SavedHome = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
        setenv("SITEWEND_HOME", Home.c_str(), 1);
    }

    // Restores the variable as it was, unsetting it if it was absent, so no test leaks its home
    // folder into the next.
    void TearDown() override {
        if (SavedHome) {
            setenv("SITEWEND_HOME", SavedHome->c_str(), 1);
        } else {
            unsetenv("SITEWEND_HOME");
        }
    }

    // Members are initialized in declaration order, and the paths below are built from Temp, so
    // Temp must stay declared first.
    TTempFolder Temp{"sitewend-cache"};
    fs::path Folder = Temp.Path();
    fs::path Cache = Folder / "Cache";
    // Most calls take the cache directory with a trailing separator; the mapping test also checks
    // the form without one.
    std::string Prefix = Cache.string() + "/";
    fs::path Home = Folder / "home";
    std::optional<std::string> SavedHome;
};

// ---- Name mapping ----

using CacheFilePathOfTest = CacheFolderTest;

struct TMappingCase {
    std::string Address;
    // Selects the name of the address's index file, which ends in .txt, instead of its page file.
    bool IndexFile;
    std::string Expected;  // relative to the cache directory
};

TEST_F(CacheFilePathOfTest, MapsAddressesToNamesInsideTheCache) {
    // The cases show the marks used. A name ending in '/' becomes [dir].html, and a name not
    // ending in .html or .htm gets [ext].html. '?' becomes [qsn], ':' [col] and a literal '['
    // [lsb]. A "." or ".." name becomes [dot] or [dot][dot], and an empty segment becomes [emp].
    // Upper-case letters add a [upc] mark, and a page name that a longer address needs as a folder
    // gets [fld]. A leading slash, scheme colons and backslashes act as separators.
    const std::vector<TMappingCase> cases = {
        {"http://site/", false, "http/site/[dir].html"},
        {"http://site/", true, "http/site/[dir].html.txt"},
        {"http://site/index.html", false, "http/site/index.html"},
        {"http://site/dir/page.php?id=5", false, "http/site/dir/page.php[qsn]id=5[ext].html"},
        {"http://site:81/a.HTM", false, "http/site/81/a[upc]e.HTM"},
        {"http://site/a.htm", false, "http/site/a.htm"},
        {"http://site/a", false, "http/site/a[ext].html"},
        {"http://site/a.html", false, "http/site/a.html"},
        {"http://site/a?b", false, "http/site/a[qsn]b[ext].html"},
        {"http://site/a[qsn]b", false, "http/site/a[lsb]qsn]b[ext].html"},
        {"http://site/a.php", true, "http/site/a.php[ext].html.txt"},
        {"http://site/\"*<>|.html", false, "http/site/[quo][ast][abl][abr][veb].html"},
        // An empty segment is part of the address, and keeps a name of its own.
        {"http://site//b///c", false, "http/site/[emp]/b/[emp]/[emp]/c[ext].html"},
        {"http://site/a//", false, "http/site/a/[emp]/[dir].html"},
        {"http://site/a/", false, "http/site/a/[dir].html"},
        {"http://site/dir/", false, "http/site/dir/[dir].html"},
        {"http://site/dir:", false, "http/site/dir[col][ext].html"},
        {"http://site/p:q.html", false, "http/site/p[col]q.html"},
        {"http://me:pw@site:8080/a:b?c:d", false,
         "http/me/pw@site/8080/a[col]b[qsn]c[col]d[ext].html"},
        {"http://site?q:1", false, "http/site[qsn]q[col]1[ext].html"},
        {"mailto:me@site", false, "mailto/me@site[ext].html"},
        {"12:34", false, "12[col]34[ext].html"},
        {"http://site/a.html/b", false, "http/site/a.html[fld]/b[ext].html"},
        {"http://site/A.HTMLX/", true, "http/site/A.HTMLX[upc]f3[fld]/[dir].html.txt"},
        {"", false, "[dir].html"},
        {"http://site/...", false, "http/site/...[ext].html"},
        {"http://site/.../x", false, "http/site/.../x[ext].html"},
        {"http://site/.hidden/x", false, "http/site/.hidden/x[ext].html"},
        // Addresses that would climb out of the cache.
        {".", false, ".[ext].html"},
        {"..", false, "..[ext].html"},
        {"../../etc/passwd", false, "[dot][dot]/[dot][dot]/etc/passwd[ext].html"},
        {"http://site/../../../../etc/passwd", false,
         "http/site/[dot][dot]/[dot][dot]/[dot][dot]/[dot][dot]/etc/passwd[ext].html"},
        {"http://site/./a", false, "http/site/[dot]/a[ext].html"},
        {"http://site/../", true, "http/site/[dot][dot]/[dir].html.txt"},
        // An encoded dot is no dot to the file system: it stays as written.
        {"http://site/%2e%2e/%2e%2e/x", false, "http/site/%2e%2e/%2e%2e/x[ext].html"},
        {"http://site/%2E%2e/", false, "http/site/%2E%2e[upc]1/[dir].html"},
        {"http://site/.%2E/%2e/x", false, "http/site/.%2E[upc]1/%2e/x[ext].html"},
        {"http://site/%2e%2e", false, "http/site/%2e%2e[ext].html"},
        {"http://site/..%2f..%2fx", false, "http/site/..%2f..%2fx[ext].html"},
        {"http:\\\\site\\..\\..\\x", false, "http/site/[dot][dot]/[dot][dot]/x[ext].html"},
        {"..\\..\\..\\x", false, "[dot][dot]/[dot][dot]/[dot][dot]/x[ext].html"},
        {"/etc/passwd", false, "etc/passwd[ext].html"},
        {"//etc/passwd", false, "etc/passwd[ext].html"},
        {"C:\\Windows\\win.ini", false, "C[upc]1/Windows[upc]1/win.ini[ext].html"},
        {"file:///etc/passwd", false, "file/etc/passwd[ext].html"},
        {"site_history.txt\0"s, false, "site_history.txt[nul][ext].html"},
        {"http://site/a\0/../b"s, false, "http/site/a[nul]/[dot][dot]/b[ext].html"},
        {"http://site/a.php?x=/../../etc&y=..", false,
         "http/site/a.php[qsn]x=/[dot][dot]/[dot][dot]/etc&y=..[ext].html"},
        {"http://site/?/..\\..", true, "http/site/[qsn]/[dot][dot]/..[ext].html.txt"},
    };
    for (const TMappingCase& c : cases) {
        SCOPED_TRACE("address: " + c.Address);
        const std::string path = CacheFilePathOf(Prefix, c.Address, false, c.IndexFile);
        EXPECT_EQ(path, Prefix + c.Expected);
        // A NUL byte would end the name early for system calls. The cases with "\0" show it
        // written as [nul] instead.
        EXPECT_EQ(path.find('\0'), std::string::npos);
        // Each '..' name is written as [dot][dot], so no mapped path reaches outside the cache
        // once resolved.
        EXPECT_TRUE(IsInside(path, Cache)) << path;
        // The same call gives the same path again, so a page stored under it is found later.
        EXPECT_EQ(CacheFilePathOf(Prefix, c.Address, false, c.IndexFile), path);
        // The prefix may be given without its separator.
        EXPECT_EQ(CacheFilePathOf(Cache.string(), c.Address, false, c.IndexFile), path);
    }
}

TEST_F(CacheFilePathOfTest, CreatesTheFoldersOnlyWhenAsked) {
    const std::string looked = CacheFilePathOf(Prefix, "http://site/a/b/c.html", false, false);
    // With the create flag false nothing is made on disk, not even the cache directory.
    EXPECT_FALSE(fs::exists(Cache));

    const std::string stored = CacheFilePathOf(Prefix, "http://site/a/b/c.html", true, false);
    EXPECT_EQ(stored, looked);
    EXPECT_TRUE(fs::is_directory(Cache / "http/site/a/b"));
    // Only the folders are made; the file is left for the caller to write.
    EXPECT_FALSE(fs::exists(stored));

    CacheFilePathOf(Prefix, "http://site/../../../../x", true, true);
    EXPECT_TRUE(fs::is_directory(Cache / "http/site/[dot][dot]/[dot][dot]/[dot][dot]"));
    // Even for a climbing address, every entry made lies under Cache and is a folder.
    for (const auto& [name, content] : Snapshot(Folder)) {
        EXPECT_TRUE(name.starts_with("Cache")) << name;
        EXPECT_EQ(content, "<folder>") << name;
    }
}

TEST_F(CacheFilePathOfTest, ShortensLongNamesStablyAndDistinctly) {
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
    // Maps each path to the address that first produced it, so a clash names both addresses.
    std::map<std::string, std::string> seen;
    for (const std::string& address : addresses) {
        for (const bool indexFile : {false, true}) {
            // Only the first 40 characters, since the addresses run past 300.
            SCOPED_TRACE(address.substr(0, 40) + "... index " + std::to_string(indexFile));
            const std::string path = CacheFilePathOf(Prefix, address, true, indexFile);
            EXPECT_TRUE(IsInside(path, Cache)) << path;
            EXPECT_EQ(CacheFilePathOf(Prefix, address, false, indexFile), path);
            const std::string relative = path.substr(Prefix.size());
            for (const std::string& name : NamesOf(relative)) {
                // Every name in the path, folders included, must fit MaxCacheNameLength after
                // shortening.
                EXPECT_LE(name.size(), MaxCacheNameLength) << name;
            }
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
    // The name is exactly limit bytes long, so it is kept as it is.
    EXPECT_EQ(CacheFilePathOf(Prefix, fits, false, false),
              Prefix + "http/site/" + std::string(limit - 5, 'x') + ".html");

    // One x more makes the name limit + 1 bytes. It is cut to exactly limit: the kept x's, "[cut]"
    // (5), 16 hexadecimal digits, then ".html" (5), so limit - 26 x's remain.
    const std::string over = "http://site/" + std::string(limit - 4, 'x') + ".html";
    const std::string name = NamesOf(CacheFilePathOf(Prefix, over, false, false)).back();
    EXPECT_EQ(name.size(), limit);
    const std::size_t mark = name.rfind("[cut]");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_EQ(name.substr(0, mark), std::string(mark, 'x'));
    EXPECT_EQ(name.substr(mark + 5 + 16), ".html");
    // The 16 characters after the mark are lowercase hexadecimal digits.
    EXPECT_EQ(name.substr(mark + 5, 16).find_first_not_of("0123456789abcdef"), std::string::npos);

    // A folder name keeps no extension.
    const std::string folder = "http://site/" + std::string(limit + 1, 'y') + "/p.html";
    // A folder name of limit + 1 y's must be cut the same way but with nothing after the digits.
    const std::vector<std::string> names =
        NamesOf(CacheFilePathOf(Prefix, folder, false, false).substr(Prefix.size()));
    // http, site, the cut folder and p.html.
    ASSERT_EQ(names.size(), 4U);
    EXPECT_EQ(names[2].size(), limit);
    const std::size_t folderMark = names[2].rfind("[cut]");
    ASSERT_NE(folderMark, std::string::npos);
    EXPECT_EQ(names[2].substr(0, folderMark).find_first_not_of('y'), std::string::npos);
    EXPECT_EQ(names[2].size(), folderMark + 5 + 16);
    EXPECT_EQ(names[3], "p.html");
}

TEST_F(CacheFilePathOfTest, DoesNotCutInsideAUtf8Character) {
    // 200 two-byte characters, 400 bytes, well past the limit.
    std::string word;
    for (int i = 0; i < 200; ++i) {
        word += "\xD0\xB6";  // a two-byte letter
    }
    // With no tail the kept part starts on a character boundary. One ASCII byte first shifts every
    // boundary by one, so the cut must move to stay between characters in both cases.
    for (const std::string& tail : {""s, "a"s}) {
        const std::string name =
            NamesOf(CacheFilePathOf(Prefix, "http://site/" + tail + word, false, false)).back();
        // The bytes between the tail and "[cut]" are whole two-byte characters only when their
        // count is even.
        const std::string kept = name.substr(tail.size(), name.rfind("[cut]") - tail.size());
        EXPECT_EQ(kept.size() % 2, 0U) << name;
        EXPECT_LE(name.size(), MaxCacheNameLength);
    }
}

TEST_F(CacheFilePathOfTest, AddressesThatSharedAFileGetOneEachAndCanBothBeStored) {
    struct TPair {
        std::string First;
        bool FirstIsIndex;
        std::string Second;
        bool SecondIsIndex;
    };
    // In each pair one address reads like the other's mapped name or lands on a name the other
    // needs. E.g. "a?b" maps to "a[qsn]b[ext].html", while the literal "a[qsn]b" has its '['
    // written as [lsb]. The last pair spells the first's cut name: limit - 26 l's, "[cut]" (5), 16
    // digits and ".html" (5), exactly limit bytes.
    const std::vector<TPair> pairs = {
        {"http://site/col/a", false, "http://site/col/a.html", false},
        {"http://site/p:q.html", false, "http://site/p/q.html", false},
        {"http://site/a?b", false, "http://site/a[qsn]b", false},
        {"http://site/", false, "http://site/index.html", false},
        {"http://site/dir/", false, "http://site/dir/[dir].html", false},
        {"http://site/a", false, "http://site/a[ext].html", false},
        {"http://site/a\"b", false, "http://site/a'b", false},
        {"http://site/%2e%2e/x", false, "http://site/../x", false},
        {"http://site/./x", false, "http://site/[dot]/x", false},
        {"http://site/a.html", false, "http://site/a.html/b", false},
        {"http://site/a.html", true, "http://site/a.html.txt/b", false},
        {"http://site/a", true, "http://site/a.html.txt", false},
        {"http://site/x:", false, "http://site/x/", false},
        {"http://site/" + std::string(300, 'l'), false,
         "http://site/" + std::string(MaxCacheNameLength - 26, 'l') + "[cut]0123456789abcdef.html",
         false},
    };
    // The cache does not exist yet, so it is prepared as new and marked, and CachedFileOf looks up
    // no earlier names.
    PrepareCacheDirectory(Cache.string());
    for (const TPair& pair : pairs) {
        SCOPED_TRACE(pair.First.substr(0, 60) + " / " + pair.Second.substr(0, 60));
        const std::string first = CacheFilePathOf(Prefix, pair.First, true, pair.FirstIsIndex);
        const std::string second = CacheFilePathOf(Prefix, pair.Second, true, pair.SecondIsIndex);
        EXPECT_NE(first, second);
        // Both files are stored. Neither may replace the other or be blocked by it, e.g. a.html as
        // a file while a.html/b needs a folder, which [fld] keeps apart.
        ASSERT_TRUE(StorePageFile(Prefix, first, "first"));
        ASSERT_TRUE(StorePageFile(Prefix, second, "second"));
        EXPECT_EQ(ReadFile(CachedFileOf(Prefix, pair.First, pair.FirstIsIndex)), "first");
        EXPECT_EQ(ReadFile(CachedFileOf(Prefix, pair.Second, pair.SecondIsIndex)), "second");
    }
}

TEST_F(CacheFilePathOfTest, PathsTooLongForTheFileSystemAreShortenedAndStillStored) {
    std::string deep = "http://site";
    for (int i = 0; i < 20; ++i) {
        // 20 folders of 200 bytes, over 4,000 bytes in all, so the relative path must be
        // shortened.
        deep += "/" + std::string(200, static_cast<char>('a' + i));
    }
    const std::vector<std::string> addresses = {
        deep,
        deep + "x",
        "http://site/other" + deep.substr(11),
        deep + "/" + std::string(400, 'z') + ".htm",
    };
    std::set<std::string> seen;
    for (const std::string& address : addresses) {
        for (const bool indexFile : {false, true}) {
            SCOPED_TRACE(address.substr(address.size() - 20) + " index " +
                         std::to_string(indexFile));
            const std::string path = CacheFilePathOf(Prefix, address, true, indexFile);
            const std::string relative = path.substr(Prefix.size());
            EXPECT_LE(relative.size(), MaxCacheRelativePathLength);
            EXPECT_TRUE(relative.starts_with("http/site/")) << relative;
            // A shortened path keeps http/site/ and ends in one name starting with [pth].
            EXPECT_TRUE(NamesOf(relative).back().starts_with("[pth]")) << relative;
            // The ending follows the address: .txt for an index, .htm kept when the address ends
            // in it, otherwise .html.
            EXPECT_TRUE(relative.ends_with(indexFile                   ? ".txt"
                                           : address.ends_with(".htm") ? ".htm"
                                                                       : ".html"))
                << relative;
            EXPECT_EQ(CacheFilePathOf(Prefix, address, false, indexFile), path);
            EXPECT_TRUE(seen.insert(path).second);
            ASSERT_TRUE(StorePageFile(Prefix, path, address));
            EXPECT_EQ(ReadFile(CachedFileOf(Prefix, address, indexFile)), address);
        }
    }
    // Within the limit a path is kept whole; one folder more and it is shortened.
    std::string address = "http://site";
    std::string expected = "http/site";
    for (int i = 0; i < 13; ++i) {
        address += "/" + std::string(230, 'f');
        expected += "/" + std::string(230, 'f');
    }
    ASSERT_LE(expected.size() + std::string("/p[ext].html").size(), MaxCacheRelativePathLength);
    EXPECT_EQ(CacheFilePathOf(Prefix, address + "/p", false, false),
              Prefix + expected + "/p[ext].html");
    const std::string longer =
        CacheFilePathOf(Prefix, address + "/" + std::string(230, 'g') + "/p", false, false);
    EXPECT_NE(longer.find("[pth]"), std::string::npos) << longer;
}

// Addresses that differ only in the case of letters (in folders, file names, extensions,
// queries) are different pages: they get different files, and the names still differ once
// case is folded, as a file system that ignores case (FAT, exFAT, a case-insensitive mount) sees
// them. Names without upper-case letters are the ones they always were.
TEST_F(CacheFilePathOfTest, AddressesThatDifferOnlyInCaseGetNamesThatDifferFoldedToo) {
    // Each group holds addresses that differ only in letter case. Within a group, their paths must
    // still differ after folding, and each page must be stored and read back.
    const std::vector<std::vector<std::string>> groups = {
        {"http://site/case/Apple.html", "http://site/case/apple.html",
         "http://site/case/APPLE.html", "http://site/case/apple.HTML"},
        {"http://site/Dir/a", "http://site/dir/a", "http://site/DIR/a", "http://site/dIr/a"},
        {"http://site/p?q=Abc", "http://site/p?q=abc", "http://site/p?Q=abc",
         "http://site/P?q=abc"},
        {"http://site/a%2Fb", "http://site/a%2fb"},
        {"http://site/X/", "http://site/x/"},
        {"http://site/x.Html/y", "http://site/x.html/y"},
        {"http://site/" + std::string(240, 'a') + "B", "http://site/" + std::string(240, 'a') + "b",
         "http://site/" + std::string(239, 'a') + "Ab"},
    };
    // Folds only A to Z, as the addresses here are ASCII.
    const auto folded = [](std::string text) {
        std::transform(text.begin(), text.end(), text.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        });
        return text;
    };
    PrepareCacheDirectory(Cache.string());
    for (const bool indexFile : {false, true}) {
        for (const std::vector<std::string>& group : groups) {
            std::map<std::string, std::string> seen;
            for (const std::string& address : group) {
                SCOPED_TRACE(address.substr(0, 60) + " index " + std::to_string(indexFile));
                const std::string path = CacheFilePathOf(Prefix, address, true, indexFile);
                // Keyed by the folded path, so an address that folds to a name already taken fails
                // and names the first address.
                const auto [at, added] = seen.emplace(folded(path), address);
                EXPECT_TRUE(added) << path << " folds to the name of " << at->second;
                ASSERT_TRUE(StorePageFile(Prefix, path, address));
            }
            // Read only after every address of the group is stored, so no later write replaced an
            // earlier file.
            for (const std::string& address : group) {
                EXPECT_EQ(ReadFile(CachedFileOf(Prefix, address, indexFile)), address);
            }
        }
    }
    // Which letters are upper case, lowest bit first, four letters a digit.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"http://site/case/apple.html", "http/site/case/apple.html"},
        {"http://site/case/Apple.html", "http/site/case/Apple[upc]1.html"},
        {"http://site/case/applE.html", "http/site/case/applE[upc]01.html"},
        {"http://site/Dir/a", "http/site/Dir[upc]1/a[ext].html"},
        {"http://site/p?q=aBC", "http/site/p[qsn]q=aBC[upc]0c[ext].html"},
    };
    // E.g. "Apple.html": A, p, p, l set bit 0, giving digit 1, and the zero digits after it are
    // not written. "a.HTM" has a = 0, H = 2, T = 4 and M = 8, 14 in all, written e. "applE.html"
    // gives 0 then 1, so "01".
    for (const auto& [address, expected] : names) {
        EXPECT_EQ(CacheFilePathOf(Prefix, address, false, false), Prefix + expected);
    }
}

// An IPv6 host is one folder written as it stands, so that hosts whose colons fall in different
// places stay apart; its pages are stored and read back.
TEST_F(CacheFilePathOfTest, AnIpv6HostIsOneFolder) {
    // A bracketed IPv6 literal stays one folder, colons and all, and a port follows as its own
    // folder. "[x]" is no IPv6 literal, so its '[' gets [lsb] as in any name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://[::1]:8080/", "http/[::1]/8080/[dir].html"},
        {"http://[::1]/a", "http/[::1]/a[ext].html"},
        {"https://[1::2:3]/", "https/[1::2:3]/[dir].html"},
        {"https://[1:2::3]/", "https/[1:2::3]/[dir].html"},
        {"http://[::ffff:127.0.0.1]:81/x.html", "http/[::ffff:127.0.0.1]/81/x.html"},
        {"http://[::1]:8080/p?a:b", "http/[::1]/8080/p[qsn]a[col]b[ext].html"},
        // No IPv6 literal: as before.
        {"http://[x]/", "http/[lsb]x]/[dir].html"},
    };
    PrepareCacheDirectory(Cache.string());
    for (const auto& [address, expected] : cases) {
        SCOPED_TRACE(address);
        const std::string path = CacheFilePathOf(Prefix, address, true, false);
        EXPECT_EQ(path, Prefix + expected);
        ASSERT_TRUE(StorePageFile(Prefix, path, address));
    }
    for (const auto& [address, expected] : cases) {
        // Each page is read back by address, so the names are found again, not only distinct.
        EXPECT_EQ(ReadCachedPage(Prefix, address), address);
    }
}

// ---- Caches written with the earlier names ----

using EarlierNamesTest = CacheFolderTest;

TEST_F(EarlierNamesTest, ACacheWithPagesAndNoMarkReadsTheEarlierNames) {
    WriteFile(Cache / "http/site/index.html", "home, earlier name");
    WriteFile(Cache / "http/site/a.html", "a, earlier name");
    WriteFile(Cache / "http/site/index.html.txt", "http://site/a\r\nhttp://site/gone\r\n");
    PrepareCacheDirectory(Cache.string());
    // Preparing a cache that already holds pages adds no mark.
    EXPECT_FALSE(fs::exists(Cache / ".names2"));
    EXPECT_FALSE(fs::exists(Cache / ".names3"));

    EXPECT_EQ(CachedFileOf(Prefix, "http://site/", false), Prefix + "http/site/index.html");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/"), "home, earlier name");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/a"), "a, earlier name");
    EXPECT_EQ(CachedFileOf(Prefix, "http://site/", true), Prefix + "http/site/index.html.txt");
    // Missing under both names: the new name.
    EXPECT_EQ(CachedFileOf(Prefix, "http://site/none", false),
              CacheFilePathOf(Prefix, "http://site/none", false, false));
    // A page written since wins over its earlier copy.
    ASSERT_TRUE(
        StorePageFile(Prefix, CacheFilePathOf(Prefix, "http://site/a", true, false), "a, new"));
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/a"), "a, new");

    // The index under its earlier name is merged into the new one.
    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    EXPECT_EQ(ReadFile(indexPath), "http://site/\r\nhttp://site/a\r\n");
    EXPECT_EQ(CachedFileOf(Prefix, "http://site/", true), indexPath);
}

TEST_F(EarlierNamesTest, ANewOrEmptyCacheIsMarkedAndNeverReadsEarlierNames) {
    for (const bool existsEmpty : {false, true}) {
        SCOPED_TRACE("exists empty: " + std::to_string(existsEmpty));
        // Each round starts with no Cache folder at all.
        fs::remove_all(Cache);
        if (existsEmpty) {
            // Histories, a results page and an empty host folder are no pages, so the cache still
            // counts as empty.
            WriteFile(Cache / "site_history.txt", "http://site/\r\n");
            WriteFile(Cache / "last_search.html", "<p>results</p>");
            fs::create_directories(Cache / "http/site");
        }
        PrepareCacheDirectory(Cache.string());
        EXPECT_TRUE(fs::is_regular_file(Cache / ".names3"));
        // The new name of http://site/index.html is the earlier name of http://site/.
        WriteFile(Cache / "http/site/index.html", "the page index.html");
        WriteFile(Cache / "http/site/index.html.txt", "http://site/index.html\r\n");
        EXPECT_EQ(CachedFileOf(Prefix, "http://site/", false),
                  CacheFilePathOf(Prefix, "http://site/", false, false));
        EXPECT_EQ(ReadCachedPage(Prefix, "http://site/"), std::nullopt);
        const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
        ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
        EXPECT_EQ(ReadFile(indexPath), "");
        // Preparing again keeps the mark though the cache now holds pages.
        PrepareCacheDirectory(Cache.string());
        EXPECT_TRUE(fs::is_regular_file(Cache / ".names3"));
    }
}

// A cache written before case was marked and IPv6 hosts kept whole stays readable: a page
// under its earlier name is found until the page is written under its new name, which then wins;
// the index keeps both pages of addresses that differ in case.
TEST_F(EarlierNamesTest, ACacheWithTheSecondNamesReadsThemForChangedNames) {
    // The .names2 mark names the second scheme: [dir].html already, but no [upc] marks and the
    // IPv6 host in its earlier form.
    WriteFile(Cache / ".names2", "");
    WriteFile(Cache / "http/site/[dir].html", "home");
    WriteFile(Cache / "http/site/case/Apple.html", "Apple, earlier name");
    WriteFile(Cache / "http/site/case/apple.html", "apple");
    WriteFile(Cache / "http/site/Dir/p[ext].html", "p in Dir, earlier name");
    WriteFile(Cache / "http/[lsb]/1]/8080/[dir].html", "IPv6, earlier name");
    WriteFile(Cache / "http/site/[dir].html.txt",
              "http://site/case/Apple.html\r\nhttp://site/case/apple.html\r\n"
              "http://site/Dir/p\r\n");
    PrepareCacheDirectory(Cache.string());
    EXPECT_FALSE(fs::exists(Cache / ".names3"));
    // CacheNamesOf reports which scheme the cache was written with.
    EXPECT_EQ(CacheNamesOf(Prefix), TCacheNames::Second);

    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/case/Apple.html"), "Apple, earlier name");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/case/apple.html"), "apple");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/Dir/p"), "p in Dir, earlier name");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://[::1]:8080/"), "IPv6, earlier name");
    // APPLE.html was never stored under either name.
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/case/APPLE.html"), std::nullopt);

    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    // Apple.html and apple.html each keep a line, since each has a page, under its earlier or its
    // current name.
    EXPECT_EQ(ReadFile(indexPath),
              "http://site/\r\nhttp://site/case/Apple.html\r\n"
              "http://site/case/apple.html\r\nhttp://site/Dir/p\r\n");

    // Written again under its new name: the new copy is read.
    ASSERT_TRUE(StorePageFile(
        Prefix, CacheFilePathOf(Prefix, "http://site/case/Apple.html", true, false), "Apple, new"));
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/case/Apple.html"), "Apple, new");
    EXPECT_EQ(ReadCachedPage(Prefix, "http://site/case/apple.html"), "apple");
}

// ---- No symbolic links below the cache ----

using CacheLinksTest = CacheFolderTest;

// A folder below the cache that is a symbolic link: nothing is written into its target, the
// failure names the link, and nothing is read through it; the same for a page file that is a
// link. The cache directory itself may be a link.
TEST_F(CacheLinksTest, NothingIsReadOrWrittenThroughALinkBelowTheCache) {
    const fs::path elsewhere = Folder / "elsewhere";
    WriteFile(elsewhere / "[dir].html", "outside text");
    WriteFile(Folder / "outside.html", "outside page");
    PrepareCacheDirectory(Cache.string());
    fs::create_directories(Cache / "http/host/81");
    // Inside the cache, "a" is a linked folder and "b.html" a linked file, both pointing outside.
    fs::create_directory_symlink(elsewhere, Cache / "http/host/81/a");
    fs::create_symlink(Folder / "outside.html", Cache / "http/host/81/b.html");
    const std::string inLink = CacheFilePathOf(Prefix, "http://host:81/a/", false, false);
    ASSERT_EQ(inLink, Prefix + "http/host/81/a/[dir].html");

    TRootedError error;
    // The failure names the linked folder on the way, with ELOOP.
    EXPECT_FALSE(StorePageFile(Prefix, inLink, "written", &error));
    EXPECT_EQ(error.Path, (Cache / "http/host/81/a").string());
    EXPECT_EQ(error.Number, ELOOP);
    EXPECT_FALSE(
        StorePageRecord(Prefix, PageRecordPathOf(inLink), TPageRecord{"text/html", "", ""}));
    // Asking for folders below the link makes nothing in its target.
    CacheFilePathOf(Prefix, "http://host:81/a/b/c", true, false);
    EXPECT_EQ(EntryNames(elsewhere), std::vector<std::string>{"[dir].html"});
    EXPECT_EQ(ReadFile(elsewhere / "[dir].html"), "outside text");

    EXPECT_EQ(ReadCachedPage(Prefix, "http://host:81/a/"), std::nullopt);
    EXPECT_EQ(ReadCachedPage(Prefix, "http://host:81/b.html"), std::nullopt);
    // The page file behind the link is not counted as a cached copy either.
    EXPECT_FALSE(HoldsCachedCopy(Prefix, inLink));

    // The index leaves out pages reached through links and is not written through one.
    const std::string indexPath = CacheFilePathOf(Prefix, "http://host:81/", true, true);
    WriteFile(indexPath, "http://host:81/a/\r\nhttp://host:81/b.html\r\n");
    // The merge succeeds but keeps neither line, since no page is reachable for either, and leaves
    // an empty index.
    ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://host:81/"));
    EXPECT_EQ(ReadFile(indexPath), "");
    // An index path inside the linked folder cannot be merged.
    EXPECT_FALSE(MergeCacheIndex(Prefix, Prefix + "http/host/81/a/x.html.txt", "http://host:81/"));
    EXPECT_EQ(EntryNames(elsewhere), std::vector<std::string>{"[dir].html"});

    // A page file that is a link is replaced by the page, the link's target left alone.
    const std::string linked = CacheFilePathOf(Prefix, "http://host:81/b.html", false, false);
    ASSERT_TRUE(StorePageFile(Prefix, linked, "the page"));
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(ReadFile(Folder / "outside.html"), "outside page");

    // Through a link to the cache directory, the cache is read and written as usual.
    fs::create_directory_symlink(Cache, Folder / "alias");
    const std::string alias = (Folder / "alias").string() + "/";
    EXPECT_EQ(ReadCachedPage(alias, "http://host:81/b.html"), "the page");
    EXPECT_TRUE(StorePageFile(alias, CacheFilePathOf(alias, "http://host:81/c", true, false), "c"));
    EXPECT_EQ(ReadCachedPage(Prefix, "http://host:81/c"), "c");
}

// Folders and files written again lose the modes that let others in.
TEST_F(CacheLinksTest, LooseModesOfRewrittenFilesAndFoldersBecomePrivate) {
    // Makes http, host and dir, then the store writes the page; the modes are loosened by hand
    // below.
    const std::string page = CacheFilePathOf(Prefix, "http://host/dir/p.html", true, false);
    ASSERT_TRUE(StorePageFile(Prefix, page, "first"));
    ASSERT_EQ(chmod((Cache / "http/host/dir").c_str(), 0777), 0);
    ASSERT_EQ(chmod((Cache / "http/host").c_str(), 0755), 0);
    ASSERT_EQ(chmod(page.c_str(), 0644), 0);

    // The second store must bring each folder on the way back to 0700 and the file to 0600.
    ASSERT_TRUE(StorePageFile(Prefix, page, "second"));

    struct stat status {};
    for (const fs::path& folder : {Cache / "http/host", Cache / "http/host/dir"}) {
        ASSERT_EQ(lstat(folder.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0700U) << folder;
    }
    ASSERT_EQ(lstat(page.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
}

// ---- Cache directory ----

using CacheDirectoryTest = CacheFolderTest;

TEST_F(CacheDirectoryTest, FollowsTheSettingOrFallsBackToTheProgramFolder) {
    const fs::path chosen = Folder / "chosen";
    fs::create_directories(chosen);
    const std::string programCache = (ProgramFolder() / "Cache").string();
    // ProgramFolder follows SITEWEND_HOME, which SetUp pointed at Home.
    ASSERT_EQ(fs::weakly_canonical(ProgramFolder()), fs::weakly_canonical(Home));

    // A folder that exists gets a Cache folder under it, with extra trailing separators dropped.
    // An empty setting or a missing folder falls back to the program folder's Cache.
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
    // CacheDirectory only names the folder; it creates nothing.
    EXPECT_FALSE(fs::exists(chosen / "Cache"));
}

// ---- Index backup and merge ----

using CacheIndexTest = CacheFolderTest;

TEST_F(CacheIndexTest, MergeSortsDropsDuplicatesAndUncachedLinesAndRemovesTheBackup) {
    const std::string indexPath = CacheFilePathOf(Prefix, "s", true, true);
    for (const char* page : {"a", "c", "s"}) {
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "page");
    }
    // Pages exist for a, c and s only. Index B, a, x and backup A, c merge to a, c, s. B and A
    // have no page, since letter case is kept in names, and x has none. s, the start address, is
    // added as its page exists.
    WriteFile(indexPath, "B\r\na\r\nx\r\n");
    WriteFile(indexPath + ".tmp", "A\r\nc\r\n");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "s"));

    EXPECT_EQ(ReadFile(indexPath), "a\r\nc\r\ns\r\n");
    EXPECT_FALSE(fs::exists(indexPath + ".tmp"));
}

// Addresses that differ only in case are different pages: each keeps its line.
TEST_F(CacheIndexTest, MergeOrdersIgnoringCaseAndKeepsPagesThatDifferInCase) {
    // Pages exist for b, B, _x, C and the start; A, the mailto line, the empty line and
    // never-fetched have none.
    for (const char* page :
         {"http://s/b", "http://s/B", "http://s/_x", "http://s/C", "http://s/"}) {
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "page");
    }
    const std::string indexPath = (Cache / "index.txt").string();
    // Line ends as other programs may leave them; no backup.
    WriteFile(indexPath,
              "http://s/b\nhttp://s/B\rhttp://s/_x\r\nhttp://s/C\nhttp://s/A\n"
              "mailto:me@s\n\nhttp://s/never-fetched");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://s/"));

    // Ordered ignoring case, with "_" (0x5F) before letters as in IgnoreCaseTest. B and b compare
    // equal there yet both stay, each having a page; every line ends in CRLF.
    EXPECT_EQ(ReadFile(indexPath),
              "http://s/\r\nhttp://s/_x\r\nhttp://s/B\r\nhttp://s/b\r\nhttp://s/C\r\n");
    // No file whose name starts with ".index.txt" is left beside the index.
    for (const auto& entry : fs::directory_iterator(Cache)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".index.txt"))
            << "left over: " << entry.path();
    }
}

TEST_F(CacheIndexTest, MergeKeepsTheCachedSpellingOfAnAddress) {
    // Letter case matters to the file system: only the backup's spelling has a page.
    WriteFile(CacheFilePathOf(Prefix, "http://s/page", true, false), "page");
    WriteFile(CacheFilePathOf(Prefix, "http://s/", true, false), "home");
    const std::string indexPath = (Cache / "index.txt").string();
    WriteFile(indexPath, "http://s/PAGE\r\n");
    WriteFile(indexPath + ".tmp", "http://s/page\r\nhttp://s/Page\r\n");

    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://s/"));

    // Of PAGE, page and Page, only page has a stored page, so it alone stays.
    EXPECT_EQ(ReadFile(indexPath), "http://s/\r\nhttp://s/page\r\n");
}

// A missing index merges to an empty one while the start page is missing; once that page is stored
// it becomes the only line.
TEST_F(CacheIndexTest, MergeOfAMissingIndexListsTheStartAddressAlone) {
    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    EXPECT_EQ(ReadFile(indexPath), "");

    WriteFile(CacheFilePathOf(Prefix, "http://site/", true, false), "home");
    EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "http://site/"));
    EXPECT_EQ(ReadFile(indexPath), "http://site/\r\n");
}

TEST_F(CacheIndexTest, AFailedMergeKeepsTheBackup) {
    const std::string indexPath = (Cache / "index.txt").string();
    WriteFile(CacheFilePathOf(Prefix, "a", true, false), "page");
    fs::create_directories(indexPath);  // the index cannot be replaced
    WriteFile(indexPath + ".tmp", "a\r\n");

    // The failed merge keeps the backup, so its lines survive until a later merge succeeds.
    EXPECT_FALSE(MergeCacheIndex(Prefix, indexPath, "a"));

    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "a\r\n");
}

TEST_F(CacheIndexTest, BackUpWritesTheLinesBesideTheIndex) {
    const std::string indexPath = CacheFilePathOf(Prefix, "http://site/", true, true);
    EXPECT_EQ(CacheIndexBackupPathOf(indexPath), indexPath + ".tmp");
    // The stale backup is overwritten, not appended to.
    WriteFile(indexPath + ".tmp", "stale\r\nlines\r\nmore\r\n");

    // Lines are written in the given order, the empty one too, each ended by CRLF.
    EXPECT_TRUE(BackUpCacheIndex(Prefix, {"http://site/b", "", "http://site/a"}, indexPath));
    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "http://site/b\r\n\r\nhttp://site/a\r\n");

    EXPECT_TRUE(BackUpCacheIndex(Prefix, {}, indexPath));
    EXPECT_EQ(ReadFile(indexPath + ".tmp"), "");

    // Backing up into a missing folder fails and makes no folder.
    EXPECT_FALSE(BackUpCacheIndex(Prefix, {"x"}, Prefix + "missing/index.txt"));
    EXPECT_FALSE(fs::exists(Cache / "missing"));
}

TEST_F(CacheIndexTest, LongStartAddressesKeepTheirIndexBackupAndPages) {
    // "c...c.html.txt" is the length of the c's plus 9: at, just over and far over the limit.
    for (const std::size_t length :
         {MaxCacheNameLength - 9, MaxCacheNameLength - 8, std::size_t{300}}) {
        SCOPED_TRACE("name of " + std::to_string(length));
        const std::string start = "http://site/" + std::string(length, 'c');
        const std::string indexPath = CacheFilePathOf(Prefix, start, true, true);
        const std::string page = start + "/p";
        WriteFile(indexPath, page + "\r\n");
        WriteFile(CacheFilePathOf(Prefix, start, true, false), "start");
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "p");

        // The backed-up line's page is stored only after the backup; the merge still keeps it.
        ASSERT_TRUE(BackUpCacheIndex(Prefix, {start + "/old"}, indexPath));
        WriteFile(CacheFilePathOf(Prefix, start + "/old", true, false), "old");
        ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, start));

        // The start comes first, then "/old" before "/p" as 'o' < 'p'.
        EXPECT_EQ(ReadFile(indexPath), start + "\r\n" + start + "/old\r\n" + page + "\r\n");
        EXPECT_FALSE(fs::exists(CacheIndexBackupPathOf(indexPath)));
    }
}

TEST_F(CacheIndexTest, BackupNamesStayWithinTheFileSystemLimit) {
    // A 250-byte file name: ".tmp" added as it is would give 254 bytes, more than the 247 the
    // backup is allowed, so it must be shortened.
    const std::string indexPath = (Folder / std::string(250, 'i')).string();
    const std::string backup = CacheIndexBackupPathOf(indexPath);
    EXPECT_EQ(fs::path(backup).parent_path(), Folder);
    EXPECT_LE(fs::path(backup).filename().string().size(), 255U - 8U);
    EXPECT_TRUE(backup.ends_with(".tmp"));
    EXPECT_EQ(CacheIndexBackupPathOf(indexPath), backup);
    // Two indexes that differ past the cut still get different backups.
    EXPECT_NE(CacheIndexBackupPathOf(indexPath + "j"), backup);
    EXPECT_TRUE(BackUpCacheIndex(Folder.string(), {"line"}, indexPath));
    EXPECT_EQ(ReadFile(backup), "line\r\n");
}

TEST_F(CacheIndexTest, MergeReadsTheJournalLeavingOutACutLastLine) {
    struct TCase {
        std::string Journal;
        std::string Expected;
    };
    // "d" or "d\r" with no CRLF is a cut last line and is dropped, while "d\n" is a whole line. x
    // and A have no page, and the empty line holds no address.
    const std::vector<TCase> cases = {
        {"b\r\nc\r\n", "a\r\nb\r\nc\r\ns\r\n"},
        {"b\r\nc\r\nd", "a\r\nb\r\nc\r\ns\r\n"},
        {"b\r\nc\r\nd\r", "a\r\nb\r\nc\r\ns\r\n"},
        {"d\n", "a\r\nd\r\ns\r\n"},
        {"", "a\r\ns\r\n"},
        {"c\r\nx\r\n\r\nA\r\n", "a\r\nc\r\ns\r\n"},
    };
    for (const char* page : {"a", "b", "c", "d", "s"}) {
        WriteFile(CacheFilePathOf(Prefix, page, true, false), "page");
    }
    const std::string indexPath = CacheFilePathOf(Prefix, "s", true, true);
    const std::string journalPath = CacheIndexJournalPathOf(indexPath);
    // For a short index the journal is the index name plus ".new".
    EXPECT_EQ(journalPath, indexPath + ".new");
    for (const TCase& c : cases) {
        SCOPED_TRACE("journal: " + c.Journal);
        WriteFile(indexPath, "a\r\n");
        WriteFile(journalPath, c.Journal);

        EXPECT_TRUE(MergeCacheIndex(Prefix, indexPath, "s"));

        EXPECT_EQ(ReadFile(indexPath), c.Expected);
        // The journal is removed once merged.
        EXPECT_FALSE(fs::exists(journalPath));
    }
}

TEST_F(CacheIndexTest, AJournalLeftByAKilledCrawlIsRecoveredWithTheOldIndex) {
    const std::string start = "http://s/";
    const std::string indexPath = CacheFilePathOf(Prefix, start, true, true);
    const std::string journalPath = CacheIndexJournalPathOf(indexPath);
    std::set<std::string> expected{start};
    std::string oldIndex;
    for (int i = 0; i < 50; ++i) {
        const std::string line = "http://s/old" + std::to_string(i);
        oldIndex += line + "\r\n";
        expected.insert(line);
    }
    WriteFile(indexPath, oldIndex);
    // The 1000 pages the child cycles through, so every journal line has a page.
    for (int i = 0; i < 1000; ++i) {
        WriteFile(CacheFilePathOf(Prefix, "http://s/p" + std::to_string(i), true, false), "p");
    }
    for (const std::string& address : expected) {
        WriteFile(CacheFilePathOf(Prefix, address, true, false), "page");
    }
    // "cut" has a page, so only the cut-line rule can keep it out of the index.
    WriteFile(CacheFilePathOf(Prefix, "http://s/cut", true, false), "page");

    // A crawl writing its journal until it is killed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child writes lines in an endless loop, with i wrapping at 1000, until the parent kills
    // it.
    if (child == 0) {
        TResultsFile journal;
        if (!journal.Open(journalPath)) {
            _exit(1);
        }
        for (int i = 0;; i = (i + 1) % 1000) {
            journal.WriteLine("http://s/p" + std::to_string(i));
        }
    }
    int status = 0;
    std::error_code error;
    // Waits for at least 20000 bytes on disk. file_size sets error while the journal is missing,
    // so the loop keeps waiting then. waitpid with WNOHANG fails the test if the child has already
    // exited.
    while (fs::file_size(journalPath, error) < 20000 || error) {
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "the writer ended early";
        usleep(1000);
    }
    kill(child, SIGKILL);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string journal = ReadFile(journalPath);
    EXPECT_TRUE(journal.ends_with("\r\n")) << "the kill left a cut line";
    EXPECT_EQ(ReadFile(indexPath), oldIndex);
    // Every whole CRLF line of the journal is expected in the merged index.
    std::size_t begin = 0;
    for (std::size_t end = journal.find("\r\n"); end != std::string::npos;
         begin = end + 2, end = journal.find("\r\n", begin)) {
        const std::string line = journal.substr(begin, end - begin);
        ASSERT_TRUE(line.starts_with("http://s/p")) << line;
        expected.insert(line);
    }
    std::ofstream(journalPath, std::ios::binary | std::ios::app) << "http://s/cut";

    ASSERT_TRUE(MergeCacheIndex(Prefix, indexPath, start));

    std::set<std::string> merged;
    std::string index = ReadFile(indexPath);
    // Cuts the index at each CRLF; whatever follows the last one stays in index.
    for (std::size_t end = index.find("\r\n"); end != std::string::npos; end = index.find("\r\n")) {
        merged.insert(index.substr(0, end));
        index.erase(0, end + 2);
    }
    // Nothing follows the last CRLF.
    EXPECT_EQ(index, "");
    // Exactly the old index lines, the journal lines and the start address.
    EXPECT_EQ(merged, expected);
    EXPECT_FALSE(fs::exists(journalPath));
}

TEST_F(CacheIndexTest, SideFilesOfAnIndexStayBesideIt) {
    // A 252-byte name: ".lock" would give 257 bytes, over 255, and ".new" or ".tmp" 256, over 247.
    // So each side file must be shortened and carry [cut].
    const std::string indexPath = (Folder / std::string(252, 'i')).string();
    for (const auto& [path, suffix, limit] :
         {std::tuple{CacheIndexJournalPathOf(indexPath), ".new", 255U - 8U},
          std::tuple{CacheIndexLockPathOf(indexPath), ".lock", 255U},
          std::tuple{CacheIndexBackupPathOf(indexPath), ".tmp", 255U - 8U}}) {
        SCOPED_TRACE(suffix);
        EXPECT_EQ(fs::path(path).parent_path(), Folder);
        EXPECT_LE(fs::path(path).filename().string().size(), limit);
        EXPECT_TRUE(path.ends_with(suffix));
        EXPECT_NE(path.find("[cut]"), std::string::npos);
    }
    // Indexes that differ past the cut still get different journals.
    EXPECT_NE(CacheIndexJournalPathOf(indexPath), CacheIndexJournalPathOf(indexPath + "j"));
    const std::string shortPath = (Folder / "index.txt").string();
    EXPECT_EQ(CacheIndexJournalPathOf(shortPath), shortPath + ".new");
    EXPECT_EQ(CacheIndexLockPathOf(shortPath), shortPath + ".lock");
}

// ---- Private files ----

mode_t ModeOf(const fs::path& path) {
    // lstat reads a link's own mode, not its target's; only the permission bits are returned.
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class PrivateFilesTest : public CacheFolderTest {
  protected:
    // With no umask a careless creation shows as 0644/0666 or 0755/0777.
    void SetUp() override {
        CacheFolderTest::SetUp();
        // umask returns the mask it replaces, restored in TearDown.
        SavedMask = umask(0);
    }
    void TearDown() override {
        umask(SavedMask);
        CacheFolderTest::TearDown();
    }
    mode_t SavedMask = 0;
};

TEST_F(PrivateFilesTest, CacheFoldersAndFilesAreTheOwnersOnly) {
    const fs::path cache = Folder / "new/place/Cache";
    // Each missing folder on the way is made 0700, and the .names3 mark 0600.
    PrepareCacheDirectory(cache.string());
    for (const fs::path& folder : {Folder / "new", Folder / "new/place", cache}) {
        EXPECT_EQ(ModeOf(folder), 0700U) << folder;
    }
    EXPECT_EQ(ModeOf(cache / ".names3"), 0600U);

    const std::string prefix = cache.string() + "/";
    const std::string page = CacheFilePathOf(prefix, "http://site/a/b", true, false);
    for (const fs::path& folder : {cache / "http", cache / "http/site", cache / "http/site/a"}) {
        EXPECT_EQ(ModeOf(folder), 0700U) << folder;
    }
    ASSERT_TRUE(StorePageFile(prefix, page, "first"));
    EXPECT_EQ(ModeOf(page), 0600U);
    // Loosened by hand; the next store must make the page private again.
    chmod(page.c_str(), 0644);
    ASSERT_TRUE(StorePageFile(prefix, page, "2"));
    EXPECT_EQ(ModeOf(page), 0600U);
    EXPECT_EQ(ReadFile(page), "2");
    // A path outside the cache is refused.
    EXPECT_FALSE(StorePageFile(prefix, (Folder / "page.html").string(), "x"));
    EXPECT_FALSE(fs::exists(Folder / "page.html"));

    const std::string indexPath = CacheFilePathOf(prefix, "http://site/a/b", true, true);
    ASSERT_TRUE(BackUpCacheIndex(prefix, {"http://site/a/b"}, indexPath));
    EXPECT_EQ(ModeOf(CacheIndexBackupPathOf(indexPath)), 0600U);
    // The journal written through TResultsFile must be private as well.
    TResultsFile journal;
    ASSERT_TRUE(journal.Open(CacheIndexJournalPathOf(indexPath)));
    ASSERT_TRUE(journal.WriteLine("http://site/a/b"));
    EXPECT_TRUE(journal.Close());
    EXPECT_EQ(ModeOf(CacheIndexJournalPathOf(indexPath)), 0600U);
    ASSERT_TRUE(MergeCacheIndex(prefix, indexPath, "http://site/a/b"));
    EXPECT_EQ(ModeOf(indexPath), 0600U);
    EXPECT_EQ(ReadFile(indexPath), "http://site/a/b\r\n");

    ASSERT_TRUE(WriteFileAtomically(cache / "written.txt", "text"));
    EXPECT_EQ(ModeOf(cache / "written.txt"), 0600U);
}

TEST_F(PrivateFilesTest, TheProgramFolderIsCreatedPrivateAndAnExistingOneIsLeftAlone) {
    const fs::path home = Folder / "made/home";
    setenv("SITEWEND_HOME", home.c_str(), 1);
    // The folders on the way to SITEWEND_HOME are created, each 0700.
    EXPECT_EQ(ProgramFolder(), home);
    EXPECT_EQ(ModeOf(Folder / "made"), 0700U);
    EXPECT_EQ(ModeOf(home), 0700U);

    const fs::path shared = Folder / "shared";
    fs::create_directories(shared);
    // A folder that already exists keeps its own mode.
    chmod(shared.c_str(), 0755);
    setenv("SITEWEND_HOME", shared.c_str(), 1);
    EXPECT_EQ(ProgramFolder(), shared);
    EXPECT_EQ(ModeOf(shared), 0755U);
}

// ---- Moving and deleting folders ----

using MoveFolderTest = CacheFolderTest;

TEST_F(MoveFolderTest, MovesTheFolderIntoAnotherFolder) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const fs::path target = Folder / "new" / "place";

    // 0 means success. The folder keeps its name Cache inside target, and the missing folders new
    // and place are made.
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), target.string()), 0);

    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_EQ(Snapshot(target / "Cache"), before);
}

TEST_F(MoveFolderTest, MovesNothingWhenTheFolderIsAlreadyThere) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    // The cache itself, its parent written plainly, with a trailing slash, or with "." and ".."
    // parts: each leaves the cache where it is and counts as success.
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
    // A destination inside the cache is refused whether or not it exists, and nothing is touched.
    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), (Cache / "http").string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), (Cache / "deeper/still").string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(MoveFolderTest, MergesIntoAFolderOfTheSameName) {
    FillCache(Cache);
    const fs::path target = Folder / "other";
    // The target's own files stay. On a clash, e.g. site_history.txt, the moved file wins, as the
    // expected snapshot shows.
    WriteFile(target / "Cache/site_history.txt", "older history\r\n");
    WriteFile(target / "Cache/http/other/index.html", "kept");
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
    // A file named Cache blocks the target folder.
    WriteFile(target / "Cache", "a file, not a folder");

    EXPECT_NE(MoveOrDeleteFolder(Cache.string(), target.string()), 0);
    EXPECT_EQ(Snapshot(Cache), before);
    EXPECT_NE(MoveOrDeleteFolder((Folder / "absent").string(), target.string()), 0);
}

TEST_F(MoveFolderTest, DeletesWhenNoDestinationIsGiven) {
    FillCache(Cache);
    // An empty destination deletes the folder but not its parent.
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), ""), 0);
    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_TRUE(fs::exists(Folder));
}

TEST_F(MoveFolderTest, MovesAcrossFileSystems) {
    const fs::path shm = "/dev/shm";
    struct stat shmStat {};
    struct stat tmpStat {};
    // Runs only when /dev/shm is on another device than the temporary folder.
    if (stat(shm.c_str(), &shmStat) != 0 || stat(Folder.c_str(), &tmpStat) != 0 ||
        shmStat.st_dev == tmpStat.st_dev) {
        GTEST_SKIP() << "/dev/shm and " << Folder << " are on the same file system";
    }
    const fs::path source = shm / ("sitewend-move-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(source);
    FillCache(source / "Cache");
    const auto before = Snapshot(source / "Cache");

    // Into an empty place: the whole tree is copied, then the source removed.
    EXPECT_EQ(MoveOrDeleteFolder((source / "Cache").string(), Folder.string()), 0);
    EXPECT_FALSE(fs::exists(source / "Cache"));
    EXPECT_EQ(Snapshot(Cache), before);

    // Back again, into a folder of the same name: merged file by file, a link replacing a file.
    WriteFile(source / "Cache/site_history.txt", "replaced\r\n");
    // The target tree has a regular file where the moved tree has the link, and the link must
    // replace it. The target's own site_history.txt is replaced by the moved one.
    WriteFile(source / "Cache/http/site/link.html", "replaced by the link");
    WriteFile(source / "Cache/http/shm/index.html", "kept");
    auto expected = before;
    expected["http/shm"] = "<folder>";
    expected["http/shm/index.html"] = "kept";
    // Moving Cache into the folder that holds the other Cache merges the two.
    EXPECT_EQ(MoveOrDeleteFolder(Cache.string(), source.string()), 0);
    EXPECT_FALSE(fs::exists(Cache));
    EXPECT_EQ(Snapshot(source / "Cache"), expected);
    fs::remove_all(source);
}

// ---- The user's cache commands ----

using CacheCommandsTest = CacheFolderTest;

TEST_F(CacheCommandsTest, MovesTheCacheToTheChosenFolder) {
    const fs::path oldFolder = Folder / "old";
    const fs::path newFolder = Folder / "new";
    fs::create_directories(newFolder);
    FillCache(oldFolder / "Cache");
    const auto before = Snapshot(oldFolder / "Cache");

    // MoveCacheFolder asks the callback for the new folder, where an empty optional cancels, and
    // returns the setting to keep.
    const auto setting =
        MoveCacheFolder(oldFolder.string(), [&] { return std::optional(newFolder.string()); });

    // The setting is the chosen folder, not its Cache subfolder.
    ASSERT_EQ(setting, newFolder.string());
    EXPECT_EQ(CacheDirectory(*setting), (newFolder / "Cache").string());
    EXPECT_EQ(Snapshot(newFolder / "Cache"), before);
    EXPECT_FALSE(fs::exists(oldFolder / "Cache"));
}

TEST_F(CacheCommandsTest, CancelChangesNothing) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    int asked = 0;
    const auto setting = MoveCacheFolder(Folder.string(), [&] {
        ++asked;
        return std::optional<std::string>();
    });
    EXPECT_EQ(setting, std::nullopt);
    // The callback is asked exactly once, even when it cancels.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, AnUnusableChoiceMovesTheCacheToTheProgramFolder) {
    for (const std::string& chosen : {""s, (Folder / "missing").string()}) {
        SCOPED_TRACE("chosen: " + chosen);
        FillCache(Cache);
        const auto before = Snapshot(Cache);

        const auto setting =
            MoveCacheFolder(Folder.string(), [&] { return std::optional(chosen); });

        // An empty or missing choice falls back to the program folder, and the missing folder is
        // not created.
        ASSERT_EQ(setting, ProgramFolder().string());
        EXPECT_EQ(Snapshot(ProgramFolder() / "Cache"), before);
        EXPECT_FALSE(fs::exists(Cache));
        EXPECT_FALSE(fs::exists(Folder / "missing"));
        // Cleared so the next round starts with no cache in the program folder.
        fs::remove_all(ProgramFolder() / "Cache");
    }
}

TEST_F(CacheCommandsTest, ChoosingTheFolderThatHoldsTheCacheMovesNothing) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(Folder.string() + "/"); });
    // The setting keeps its trailing slash as chosen, and the cache already there is used.
    ASSERT_EQ(setting, Folder.string() + "/");
    EXPECT_EQ(CacheDirectory(*setting), Cache.string());
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, WithoutACacheYetTheNewCacheDirectoryIsCreated) {
    const fs::path newFolder = Folder / "new";
    fs::create_directories(newFolder);
    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(newFolder.string()); });
    ASSERT_EQ(setting, newFolder.string());
    EXPECT_TRUE(fs::is_directory(newFolder / "Cache"));
    EXPECT_EQ(EntryNames(newFolder / "Cache"), std::vector<std::string>{".names3"})
        << "a new cache holds nothing but its names marker";
}

TEST_F(CacheCommandsTest, AFailedMoveKeepsTheSettingAndTheCache) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    const fs::path newFolder = Folder / "new";
    // A file named Cache in the chosen folder makes the move fail: no setting is returned and the
    // cache stays as it was.
    WriteFile(newFolder / "Cache", "a file in the way");

    const auto setting =
        MoveCacheFolder(Folder.string(), [&] { return std::optional(newFolder.string()); });

    EXPECT_EQ(setting, std::nullopt);
    EXPECT_EQ(Snapshot(Cache), before);
}

TEST_F(CacheCommandsTest, ClearingDeletesEverythingAndLeavesAnEmptyCache) {
    FillCache(Cache);
    int asked = 0;
    // Clearing asks once, then leaves an empty cache holding only its names marker.
    EXPECT_TRUE(ClearCache(Folder.string(), [&] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fs::is_directory(Cache));
    EXPECT_EQ(EntryNames(Cache), std::vector<std::string>{".names3"})
        << "a cleared cache holds nothing but its names marker";
}

TEST_F(CacheCommandsTest, ClearingAsksFirstAndOnlyWhenThereIsACache) {
    FillCache(Cache);
    const auto before = Snapshot(Cache);
    // A refusal keeps every file.
    EXPECT_FALSE(ClearCache(Folder.string(), [] { return false; }));
    EXPECT_EQ(Snapshot(Cache), before);

    fs::remove_all(Cache);
    int asked = 0;
    // With no cache folder the callback is never asked, false is returned and no folder is made.
    EXPECT_FALSE(ClearCache(Folder.string(), [&] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(fs::exists(Cache));
}

}  // namespace
