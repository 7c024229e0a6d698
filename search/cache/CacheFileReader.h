#pragma once

#include <optional>
#include <string>
#include <string_view>

// The whole content of the file at path in one open/fstat/read; nullopt when it is missing, no
// regular file, or cannot be read whole.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Reads many page files of the cache one after the other. The folder of the last file read stays
// open, and a file in the same folder is opened relative to it, so a walk over an index (whose
// pages come folder by folder) does not look every folder of the path up again for each page.
// Single-threaded; not copyable.
class TCacheFileReader {
  public:
    TCacheFileReader() = default;
    ~TCacheFileReader();
    TCacheFileReader(const TCacheFileReader&) = delete;
    TCacheFileReader& operator=(const TCacheFileReader&) = delete;

    // As ReadWholeFile(path).
    std::optional<std::string> Read(const std::string& path);
    // As Read, into buffer: the content is the view returned, of buffer's first bytes, valid
    // until buffer changes. buffer only grows, so a walk that reads every page into the same
    // buffer allocates only now and then.
    std::optional<std::string_view> ReadInto(const std::string& path, std::string& buffer);
    // True when path names a regular file.
    bool IsRegularFile(const std::string& path);

  private:
    // The open folder of path and the file name in it; -1 when the folder cannot be opened.
    int FolderOf(const std::string& path, std::string& name);

    std::string FolderPath;
    int FolderFd = -1;
};
