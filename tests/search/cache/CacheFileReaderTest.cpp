#include "search/cache/CacheFileReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class CacheFileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(Root / "a");
        fs::create_directories(Root / "b" / "folder.html");
        WriteFile(Root / "a/one.html", "first\0page"s);
        WriteFile(Root / "a/two.html", "");
        WriteFile(Root / "b/three.html", "third");
    }
    std::string Path(const std::string& name) const { return (Root / name).string(); }

    TTempFolder Root{"sitewend-reader"};
};

}  // namespace

// Files in one folder, in another, back in the first and changed meanwhile: each read gives the
// file's whole bytes as they are now; what is missing or no regular file gives nothing.
TEST_F(CacheFileReaderTest, ReadsEveryFileWholeWhicheverFolderComesNext) {
    TCacheFileReader reader(Root.Path().string());
    const struct {
        std::string Name;
        std::optional<std::string> Expected;
    } reads[] = {
        {"a/one.html", "first\0page"s},   {"a/two.html", ""s},
        {"a/missing.html", std::nullopt}, {"b/three.html", "third"s},
        {"b/folder.html", std::nullopt},  {"c/none.html", std::nullopt},
        {"a/one.html", "first\0page"s},
    };
    for (const auto& read : reads) {
        EXPECT_EQ(reader.Read(Path(read.Name)), read.Expected) << read.Name;
        EXPECT_EQ(reader.IsRegularFile(Path(read.Name)), read.Expected.has_value()) << read.Name;
        EXPECT_EQ(ReadWholeFile(Path(read.Name)), read.Expected) << read.Name;
    }

    // The open folder is looked up again once it has been replaced.
    fs::rename(Root / "a", Root / "old");
    fs::create_directories(Root / "a");
    WriteFile(Root / "a/one.html", "new");
    EXPECT_EQ(reader.Read(Path("b/three.html")), "third");
    EXPECT_EQ(reader.Read(Path("a/one.html")), "new");
}

// A page file that is a symbolic link, or one in a folder that is, reads as nothing, whatever
// the link points to; a link in the cache directory's own path is the user's choice and is
// followed.
TEST_F(CacheFileReaderTest, ReadsNothingThroughASymbolicLinkBelowTheCache) {
    WriteFile(Root / "outside/secret.html", "outside text");
    fs::create_directory_symlink(Root / "outside", Root / "a/linked");
    fs::create_symlink(Root / "outside/secret.html", Root / "a/link.html");
    fs::create_directory_symlink(Root.Path(), Root / "alias");

    TCacheFileReader reader(Root.Path().string());
    std::string buffer;
    for (const char* name : {"a/linked/secret.html", "a/link.html"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(reader.Read(Path(name)), std::nullopt);
        EXPECT_EQ(reader.ReadInto(Path(name), buffer), std::nullopt);
        EXPECT_FALSE(reader.IsRegularFile(Path(name)));
    }
    EXPECT_EQ(reader.Read(Path("b/three.html")), "third");

    const std::string alias = (Root / "alias").string();
    TCacheFileReader throughAlias(alias);
    EXPECT_EQ(throughAlias.Read(alias + "/b/three.html"), "third");
    EXPECT_EQ(throughAlias.Read(alias + "/a/link.html"), std::nullopt);
}
