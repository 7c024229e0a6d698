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
// Every path lies below the cache directory and is reached from it without following a symbolic
// link (see RootedFile.h): a link on the way, or the file itself a link, reads as nothing.
// Single-threaded; not copyable.
class TCacheFileReader {
  public:
    // Reads files below cacheDirPrefix (the cache directory, with or without its trailing '/').
    explicit TCacheFileReader(std::string cacheDirPrefix);
    ~TCacheFileReader();
    TCacheFileReader(const TCacheFileReader&) = delete;
    TCacheFileReader& operator=(const TCacheFileReader&) = delete;

    // As ReadWholeFile(path), for a path below the cache directory.
    std::optional<std::string> Read(const std::string& path);
    // As Read, into buffer: the content is the view returned, of buffer's first bytes, valid
    // until buffer changes. buffer only grows, so a walk that reads every page into the same
    // buffer allocates only now and then.
    std::optional<std::string_view> ReadInto(const std::string& path, std::string& buffer);
    // True when path names a regular file (no link) below the cache directory.
    bool IsRegularFile(const std::string& path);

  private:
    // The open folder of path and the file name in it; -1 when the folder cannot be opened.
    int FolderOf(const std::string& path, std::string& name);

    const std::string CacheDirPrefix;
    std::string FolderPath;
    int FolderFd = -1;
};
