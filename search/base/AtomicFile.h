#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Replaces path with content atomically: the content goes to a temporary file in the same folder,
// is flushed to disk and then renamed over path, so a crash leaves either the old or the new file,
// never a half-written one. ownerOnly creates the file readable and writable by its owner only
// (0600); otherwise 0644 before the umask. Returns false (path unchanged) on any failure.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content,
                         bool ownerOnly = true);

// WriteFileAtomically for the file name in the open folder folderFd: the temporary file is
// created there (O_EXCL, never through a symbolic link) and renamed over name relative to
// folderFd. False with errno set on any failure.
bool WriteFileAtomicallyAt(int folderFd, const std::string& name, std::string_view content,
                           bool ownerOnly = true);

// Writes all of content to the open file fd, going on after interrupted and partial writes.
// False with errno set when a write fails.
bool WriteAll(int fd, std::string_view content);

// Creates folder and whichever of its parents are missing, each new one 0700; folders that exist
// already keep their mode. True when folder is a folder afterwards.
bool CreatePrivateFolders(const std::filesystem::path& folder);
