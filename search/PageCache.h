#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest file or folder name the mapping below produces. The file system allows 255 bytes;
// 12 are kept free so that an index file's ".tmp" backup, and the temporary name an atomic
// replacement uses beside a file ("." + name + ".XXXXXX"), still fit.
inline constexpr std::size_t MaxCacheNameLength = 243;

// The folder of the page cache for a cache setting (the folder chosen to hold the cache): the
// setting, without trailing '/', + "/Cache" when the setting names an existing folder; else
// ProgramFolder() + "/Cache". Never ends with '/'. Creates nothing.
std::string CacheDirectory(const std::string& cacheSetting);

// The cache file of address under cacheDirPrefix (the cache directory, with or without its
// trailing '/'). The address's bytes are mapped: '"' to "'", '*' "[ast]", '<' "[abl]", '>'
// "[abr]", '?' "[qsn]", '|' "[veb]", NUL "[nul]", and '/', ':' and '\' to a folder separator,
// runs of separators counting as one. A name ending in a separator gets "index.html"; a file
// name whose extension is neither ".html" nor ".htm" (any case) gets ".html"; indexFile appends
// ".txt" (the index file of a start address). Every "." or ".." folder (dots also written %2e)
// has each dot written "[dot]", and a name longer than MaxCacheNameLength is cut to a prefix +
// '~' + 16 hex digits of a hash of the whole name + its extension, so the result always lies
// inside the cache directory and every address has a usable name. With createFolders the
// result's folders are created (failures ignored); the file itself never is.
std::string CacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                            bool createFolders, bool indexFile);

// The backup of an index file: indexPath + ".tmp" (its name shortened as above should it
// become too long).
std::string CacheIndexBackupPathOf(const std::string& indexPath);

// Replaces the backup of indexPath atomically with lines (each ended by CR LF). Returns false
// when it cannot be written; nothing else reports the failure.
bool BackUpCacheIndex(const std::vector<std::string>& lines, const std::string& indexPath);

// Rebuilds the index file after a crawl: the lines of indexPath, of its backup and
// startAddress, sorted by CompareIgnoringCase without duplicates (the first one read stays),
// keeping only addresses whose page file exists under cacheDirPrefix; each line ended by CR LF.
// The index is replaced atomically, and the backup is deleted only once the new index is
// written, so a failure loses no line. Unreadable files count as empty. Returns false when the
// index could not be written.
bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress);
