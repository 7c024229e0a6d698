#include "search/base/RootedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileText.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A root with a folder and a file, beside an outside folder that links below the root point to.
class RootedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(Outside / "file.txt", "outside");
        WriteFile(Root / "in/file.txt", "inside");
        fs::create_directory_symlink(Outside, Root / "in/linked");
        fs::create_symlink(Outside / "file.txt", Root / "in/link.txt");
    }
    std::string Path(const std::string& relative) const { return (Root / relative).string(); }

    TTempFolder Temp{"sitewend-rooted"};
    fs::path Root = Temp / "root";
    fs::path Outside = Temp / "outside";
};

}  // namespace

// Every call refuses a link below the root, a path outside the root and a climbing path, names
// the part that failed, and leaves the outside folder as it was.
TEST_F(RootedFileTest, RefusesLinksBelowTheRootAndPathsOutsideIt) {
    struct TCase {
        std::string Path;
        std::string FailedPart;
        int Error;
    };
    const TCase cases[] = {
        {Path("in/linked/file.txt"), Path("in/linked"), ELOOP},
        {Path("in/linked/new/file.txt"), Path("in/linked"), ELOOP},
        {Path("in/link.txt"), Path("in/link.txt"), ELOOP},
        {Path("in/../in/file.txt"), Path("in/../in/file.txt"), EINVAL},
        {(Temp / "outside/file.txt").string(), (Temp / "outside/file.txt").string(), EINVAL},
        {(Temp / "rootless/file.txt").string(), (Temp / "rootless/file.txt").string(), EINVAL},
    };
    const std::string root = Root.string() + "/";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        TRootedError error;
        EXPECT_EQ(ReadFileBelow(root, c.Path, &error), std::nullopt);
        EXPECT_EQ(error.Path, c.FailedPart);
        EXPECT_EQ(error.Number, c.Error);
        error = TRootedError();
        const bool writable = c.FailedPart == c.Path && c.Error == ELOOP;
        // A link at the file itself is replaced by the written file.
        EXPECT_EQ(WriteFileBelow(root, c.Path, "written", &error), writable);
        if (!writable) {
            EXPECT_EQ(error.Path, c.FailedPart);
            EXPECT_FALSE(ReplaceFileBelow(root, c.Path, "replaced"));
            EXPECT_FALSE(RemoveFileBelow(root, c.Path));
        }
        struct stat status {};
        EXPECT_EQ(StatBelow(root, c.Path, status), writable);
    }
    EXPECT_EQ(ReadFile(Outside / "file.txt"), "outside");
    EXPECT_EQ(fs::directory_iterator(Outside)->path(), Outside / "file.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(Outside), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFile(Root / "in/link.txt"), "written");
    EXPECT_FALSE(fs::is_symlink(Root / "in/link.txt"));
}

// Below the root the files are written, replaced, read and removed; the root itself may be
// reached through a link.
TEST_F(RootedFileTest, WritesReadsReplacesAndRemovesBelowTheRoot) {
    fs::create_directory_symlink(Root, Temp / "alias");
    for (const fs::path& root : {Root, Temp / "alias"}) {
        SCOPED_TRACE(root);
        const std::string page = (root / "made/deeper/page.html").string();
        ASSERT_TRUE(WriteFileBelow(root.string(), page, "page"));
        EXPECT_EQ(ReadFileBelow(root.string(), page), "page");
        EXPECT_EQ(ReadFileBelow(root.string(), page, nullptr, 2), "pa");
        ASSERT_TRUE(ReplaceFileBelow(root.string(), page, "replaced"));
        EXPECT_EQ(ReadFileBelow(root.string(), page), "replaced");
        EXPECT_EQ(ModeOf(page), 0600U);
        EXPECT_TRUE(RemoveFileBelow(root.string(), page));
        EXPECT_TRUE(RemoveFileBelow(root.string(), page));
        EXPECT_EQ(ReadFileBelow(root.string(), page), std::nullopt);
    }
    // Replacing needs the folder; nothing is left beside the file but the file.
    EXPECT_FALSE(ReplaceFileBelow(Root.string(), Path("missing/file.txt"), "x"));
    EXPECT_FALSE(fs::exists(Root / "missing"));
    ASSERT_TRUE(ReplaceFileBelow(Root.string(), Path("in/file.txt"), "new"));
    for (const auto& entry : fs::directory_iterator(Root / "in")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".file.txt")) << entry.path();
    }
    // A missing root is created for a write, not for a read.
    const fs::path fresh = Temp / "fresh/root";
    EXPECT_EQ(ReadFileBelow(fresh.string(), (fresh / "a.txt").string()), std::nullopt);
    EXPECT_FALSE(fs::exists(fresh));
    ASSERT_TRUE(WriteFileBelow(fresh.string(), (fresh / "a/b.txt").string(), "b"));
    EXPECT_EQ(ModeOf(fresh), 0700U);
    EXPECT_EQ(ModeOf(fresh / "a"), 0700U);
}

// A write makes the folders on its way and the file private, whatever modes they had; a read
// changes no mode.
TEST_F(RootedFileTest, AWriteMakesLooseFoldersAndFilesPrivate) {
    ASSERT_EQ(chmod((Root / "in").c_str(), 0777), 0);
    ASSERT_EQ(chmod((Root / "in/file.txt").c_str(), 0644), 0);
    EXPECT_EQ(ReadFileBelow(Root.string(), Path("in/file.txt")), "inside");
    EXPECT_EQ(ModeOf(Root / "in"), 0777U);

    ASSERT_TRUE(WriteFileBelow(Root.string(), Path("in/file.txt"), "rewritten"));
    EXPECT_EQ(ModeOf(Root / "in"), 0700U);
    EXPECT_EQ(ModeOf(Root / "in/file.txt"), 0600U);

    ASSERT_EQ(chmod((Root / "in").c_str(), 0755), 0);
    const int folder = OpenFolderBelow(Root.string(), Path("in"), true);
    ASSERT_GE(folder, 0);
    close(folder);
    EXPECT_EQ(ModeOf(Root / "in"), 0700U);
}
