#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// A fresh, empty folder "<system temporary folder>/<prefix>-<pid>-<n>" for one test, n counting
// the folders this process has made; removed with everything in it when the object goes. A folder
// of that name left by an earlier process is removed first. Throws
// std::filesystem::filesystem_error when the folder cannot be made.
class TTempFolder {
  public:
    explicit TTempFolder(std::string_view prefix)
        : Folder(std::filesystem::temp_directory_path() /
                 (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(++Made))) {
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
    }
    // Removal errors are ignored; a test that takes permissions away inside the folder gives
    // them back before the folder goes.
    ~TTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return Folder; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return Folder / relative;
    }

  private:
    static inline std::atomic<int> Made{0};
    std::filesystem::path Folder;
};
