#include "search/settings/ProgramFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using ::testing::Contains;

namespace {

// SITEWEND_HOME set to a value for the life of the object, then restored.
class THomeVariable {
  public:
    explicit THomeVariable(const std::string& value) {
        if (const char* old = getenv("SITEWEND_HOME")) {
            Old = old;
        }
        setenv("SITEWEND_HOME", value.c_str(), 1);
    }
    ~THomeVariable() {
        if (Old) {
            setenv("SITEWEND_HOME", Old->c_str(), 1);
        } else {
            unsetenv("SITEWEND_HOME");
        }
    }
    THomeVariable(const THomeVariable&) = delete;
    THomeVariable& operator=(const THomeVariable&) = delete;

  private:
    std::optional<std::string> Old;
};

fs::path ExecutableFolder() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Index of folder in folders (by equivalence when both exist); folders.size() when absent.
std::size_t IndexOf(const std::vector<fs::path>& folders, const fs::path& folder) {
    const auto at = std::find_if(folders.begin(), folders.end(), [&](const fs::path& listed) {
        std::error_code ignored;
        return listed.lexically_normal() == folder.lexically_normal() ||
               fs::equivalent(listed, folder, ignored);
    });
    return static_cast<std::size_t>(at - folders.begin());
}

}  // namespace

TEST(DataFoldersTest, AnotherProgramFolderStillFindsTheDataBesideTheExecutableAndInstalled) {
    const TTempFolder home("sitewend-data-home");
    const THomeVariable variable(home.Path().string());
    const std::vector<fs::path> folders = DataFolders();

    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], home.Path());
    EXPECT_EQ(IndexOf(folders, ExecutableFolder()), 1u);
    const std::size_t installed = IndexOf(folders, SITEWEND_EXPECTED_DATA_FOLDER);
    EXPECT_LT(installed, folders.size());
    EXPECT_GT(installed, 1u);
    EXPECT_EQ(InstalledDataFolder(), fs::path(SITEWEND_EXPECTED_DATA_FOLDER));
    // An installed executable's own share folder comes before the configured one.
    const std::size_t beside =
        IndexOf(folders, ExecutableFolder().parent_path() / "share" / "sitewend");
    EXPECT_LT(beside, installed);
}

TEST(DataFoldersTest, EachFolderIsListedOnce) {
    const TTempFolder temp("sitewend-data-once");
    // The program folder named three ways: as the executable's folder itself, with a trailing
    // separator and "." inside, and through a symbolic link.
    const fs::path link = temp / "link";
    fs::create_directory_symlink(ExecutableFolder(), link);
    const std::string homes[] = {ExecutableFolder().string(),
                                 (ExecutableFolder() / "." / "").string(), link.string()};
    for (const std::string& home : homes) {
        SCOPED_TRACE(home);
        const THomeVariable variable(home);
        const std::vector<fs::path> folders = DataFolders();
        for (std::size_t i = 0; i < folders.size(); ++i) {
            EXPECT_EQ(IndexOf(folders, folders[i]), i) << folders[i];
        }
        EXPECT_EQ(IndexOf(folders, ExecutableFolder()), 0u);
        EXPECT_THAT(folders, Contains(fs::path(SITEWEND_EXPECTED_DATA_FOLDER)));
    }
}
