/*
 * Checks the per-page record of response-head fields. PageRecordOfHead picks the content type,
 * entity tag and last-modified value out of a raw response head, and PageRecordPathOf places the
 * record beside its page with a ".rec" suffix. StorePageRecord and ReadPageRecord then write and
 * read the record under a cache root. The tests also fix the file mode, the handling of unknown
 * fields on read, full replacement on store, and refusal to pass through a symbolic link below the
 * root.
 */
#include "search/cache/PageRecord.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "search/cache/PageCache.h"
#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

TEST(PageRecord, TakesItsFieldsFromAResponseHeadInAnyCase) {
    // Each case pairs a raw head with the record expected from it; the record fields are, in
    // order, content type, entity tag and last-modified value, as the first case shows.
    struct TCase {
        const char* Name;
        std::string Head;
        TPageRecord Expected;
    };
    const TCase cases[] = {
        {"all fields, CR LF",
         "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=koi8-r\r\nETag: \"5f-1a\"\r\n"
         "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nServer: x\r\n\r\n",
         {"text/html; charset=koi8-r", "\"5f-1a\"", "Tue, 01 Dec 2026 10:00:00 GMT"}},
        {"names in other case, LF only, blanks around values",
         "HTTP/2 200\ncontent-type:text/html\netag:   W/\"x\"  \n",
         {"text/html", "W/\"x\"", ""}},
        {"a value with a control byte or beyond ASCII is left out",
         "HTTP/1.1 200 OK\r\nETag: \"a\x01b\"\r\nLast-Modified: \xd0\x9f\r\n",
         {"", "", ""}},
        {"an over-long value is left out",
         "HTTP/1.1 200 OK\r\nETag: \"" + std::string(2000, 'e') + "\"\r\n",
         {"", "", ""}},
        {"no head", "", {"", "", ""}},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(PageRecordOfHead(c.Head), c.Expected) << c.Name;
    }
}

TEST(PageRecord, IsStoredBesideItsPageAndReadBack) {
    const TTempFolder folder("page-record");
    // The brackets in the page name show that the record path is the page path with a plain suffix
    // added, with nothing special done for such characters.
    const std::string page = (folder / "site" / "a[ext].html").string();
    const std::string path = PageRecordPathOf(page);
    EXPECT_EQ(path, page + ".rec");

    const std::string root = folder.Path().string();
    // Before the site folder exists there is no record file, and reading gives an empty optional
    // rather than an error.
    EXPECT_FALSE(ReadPageRecord(root, path).has_value());  // an older cache: no record
    std::filesystem::create_directories(folder / "site");
    const TPageRecord record{"text/html; charset=windows-1251", "\"abc\"",
                             "Sun, 13 Dec 2026 06:00:00 GMT"};
    ASSERT_TRUE(StorePageRecord(root, path, record));
    EXPECT_EQ(ReadPageRecord(root, path), record);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Only the permission bits are compared; 0600 lets the owner read and write and gives no
    // access to anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A record written by a later version with fields unknown here still gives the known ones.
    WriteFile(path, "Charset-Detected: koi8-r\nETag: \"new\"\nFuture: 1\n");
    EXPECT_EQ(ReadPageRecord(root, path), (TPageRecord{"", "\"new\"", ""}));

    // Replacing a record leaves no field of the old one.
    ASSERT_TRUE(StorePageRecord(root, path, TPageRecord{"text/html", "", ""}));
    EXPECT_EQ(ReadPageRecord(root, path), (TPageRecord{"text/html", "", ""}));
}

// A record reached through a symbolic link below the cache is neither read nor written; the
// file the link points to is left as it was.
TEST(PageRecord, IsNeverReadOrWrittenThroughASymbolicLink) {
    const TTempFolder folder("page-record-link");
    const std::string root = (folder / "Cache").string();
    WriteFile(folder / "outside/a.html.rec", "ETag: \"outside\"\n");
    std::filesystem::create_directories(folder / "Cache/site");
    std::filesystem::create_directory_symlink(folder / "outside", folder / "Cache/site/dir");
    std::filesystem::create_symlink(folder / "outside/a.html.rec",
                                    folder / "Cache/site/b.html.rec");
    const std::string throughFolder = root + "/site/dir/a.html.rec";
    const std::string throughFile = root + "/site/b.html.rec";

    EXPECT_EQ(ReadPageRecord(root, throughFolder), std::nullopt);
    EXPECT_EQ(ReadPageRecord(root, throughFile), std::nullopt);
    TRootedError error;
    EXPECT_FALSE(StorePageRecord(root, throughFolder, TPageRecord{"", "\"new\"", ""}, &error));
    // The error names the first component below the root that is a link, here the linked folder,
    // not the record file inside it.
    EXPECT_EQ(error.Path, root + "/site/dir");
    EXPECT_EQ(ReadFile(folder / "outside/a.html.rec"), "ETag: \"outside\"\n");
}
