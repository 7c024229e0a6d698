#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

// Files and folders below a root folder, reached part by part from the root without following a
// symbolic link: the root itself may be reached through links (the user may point it anywhere),
// but a link at any part below it is refused, so nothing outside the root is read or written
// through one. Every function takes root (a folder, with or without its trailing '/') and path,
// which begins with root and continues below it; a path that does not, or that holds a "." or
// ".." part, is refused.

// Why a call failed: the path of the part that failed (the root, a folder below it, or the file)
// and the error number (ELOOP: that part is a symbolic link).
struct TRootedError {
    std::string Path;
    int Number = 0;

    // "path: reason", for a message to the user.
    std::string Text() const;
};

// Opens the folder path below root and returns its descriptor (the caller closes it), or -1 with
// error filled. With create, missing folders are made 0700 (a missing root too, as
// CreatePrivateFolders makes it) and every folder on the way below root whose mode grants more
// than 0700 is set to 0700.
int OpenFolderBelow(const std::string& root, const std::string& path, bool create,
                    TRootedError* error = nullptr);

// Opens the file path below root with flags (O_NOFOLLOW and O_CLOEXEC are added; mode as for
// open) in its folder opened as OpenFolderBelow(create when flags hold O_CREAT). Returns the
// descriptor or -1 with error filled.
int OpenFileBelow(const std::string& root, const std::string& path, int flags, mode_t mode,
                  TRootedError* error = nullptr);

// The whole content of the regular file path below root, at most maxBytes of it when given;
// nullopt when it is missing, no regular file, a link or cannot be read.
std::optional<std::string> ReadFileBelow(const std::string& root, const std::string& path,
                                         TRootedError* error = nullptr,
                                         std::optional<std::size_t> maxBytes = std::nullopt);

// The status of path below root, not following a link at path itself; false when it cannot be
// reached.
bool StatBelow(const std::string& root, const std::string& path, struct stat& status);

// Writes content as the file path below root, in place: its folders are created as by
// OpenFolderBelow(create), a symbolic link at path is replaced by the file, and the file is 0600
// afterwards whatever its mode was. False (error filled) when it cannot be written whole.
bool WriteFileBelow(const std::string& root, const std::string& path, std::string_view content,
                    TRootedError* error = nullptr);

// Replaces the file path below root with content atomically, as WriteFileAtomically does, with
// the temporary file and the rename inside path's folder, which must exist; the folders on the
// way have their modes set as by OpenFolderBelow(create).
bool ReplaceFileBelow(const std::string& root, const std::string& path, std::string_view content,
                      TRootedError* error = nullptr);

// Removes the file (or link) path below root. True when it is gone, also when it was missing.
bool RemoveFileBelow(const std::string& root, const std::string& path,
                     TRootedError* error = nullptr);
