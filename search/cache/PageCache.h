#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/base/RootedFile.h"

// The longest file or folder name the mapping below produces. The file system allows 255 bytes;
// 12 are kept free so that an index file's ".tmp" backup, and the temporary name an atomic
// replacement uses beside a file ("." + name + ".XXXXXX"), still fit.
inline constexpr std::size_t MaxCacheNameLength = 243;

// The longest path the mapping below produces inside the cache directory. PATH_MAX is 4096; the
// rest is left for the cache directory itself and the suffixes of an index's side files.
inline constexpr std::size_t MaxCacheRelativePathLength = 3072;

// The folder of the page cache for a cache setting (the folder chosen to hold the cache): the
// setting, without trailing '/', + "/Cache" when the setting names an existing folder; else
// ProgramFolder() + "/Cache". Never ends with '/'. Creates nothing.
std::string CacheDirectory(const std::string& cacheSetting);

// Creates cacheDirectory (0700, with missing parents) when it is missing, and marks it as using
// the names of CacheFilePathOf when it holds no page yet. A folder that already holds pages and
// no such mark is a cache written with earlier names (see TCacheNames), read through
// CachedFileOf. Failures are ignored.
void PrepareCacheDirectory(const std::string& cacheDirectory);

// The cache file of address under cacheDirPrefix (the cache directory, with or without its
// trailing '/'): where a page is written. Distinct addresses get distinct files, except that '/'
// and '\' are both folder separators and a run of separators counts as one. The scheme's ':'
// and every ':' of the authority (user, password, port) separate folders too; a ':' after the
// authority is "[col]". Other bytes mapped: '"' "[quo]", '*' "[ast]", '<' "[abl]", '>'
// "[abr]", '?' "[qsn]", '[' "[lsb]", '|' "[veb]", NUL "[nul]", so every "[...]" comes from
// the mapping; only an IPv6 host is one folder written as it stands ("[::1]"). A name holding
// upper-case ASCII letters gets "[upc]" and hex digits telling which of its letters are upper
// case (at the end of a folder name, before the extension of a file name), so that addresses
// that differ only in case get names that differ even on a file system that folds case; a name
// without upper case is not marked. A folder "." or ".." has each dot written "[dot]", and a
// folder whose name contains ".htm" (any case) gets "[fld]" so that it never equals a file name.
// The file name is the last name when it ends in ".html" or ".htm" (any case); otherwise that name
// + "[ext].html", or "[dir].html" when the address ends in a separator or is empty; indexFile
// appends ".txt" (the index file of a start address). A name longer than MaxCacheNameLength is cut
// to a prefix +
// "[cut]" + 16 hex digits of a hash of the whole name (+ its extension for the file name), and
// a path longer than MaxCacheRelativePathLength keeps its leading folders and ends in "[pth]" +
// a hash of the whole path + the file name's extension; so the result always lies inside the
// cache directory and every address has a usable name. With createFolders the result's missing
// folders are created 0700 and those that allow more are set to 0700, never through a symbolic
// link below the cache directory (failures ignored); the file itself is never created.
std::string CacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                            bool createFolders, bool indexFile);

// The names a cache directory's files were written with.
enum class TCacheNames {
    Earliest,  // no mark: the first names of all (see CachedFileOf)
    Second,    // the names of CacheFilePathOf before case was marked and an IPv6 host kept whole
    Current,   // the names of CacheFilePathOf
};

// The cache file to read for address: CacheFilePathOf's name when it exists. In a cache written
// with earlier names (see PrepareCacheDirectory) a page may still have its earlier name: when
// CacheFilePathOf's name is missing, the second names' when it differs and exists, then in a
// cache with the earliest names the earliest name when it exists; else CacheFilePathOf's name.
// Creates nothing.
std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile);

// The names the cache under cacheDirPrefix was written with (told by its mark). One answer serves
// a whole walk over the cache: the overload of CachedFileOf below takes it.
TCacheNames CacheNamesOf(const std::string& cacheDirPrefix);
// CachedFileOf with the cache's names already known: in a cache with the current names the name
// is computed without touching the disk, and in one with the second names only for an address
// whose name changed since.
std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile, TCacheNames names);

// Every file below the cache directory is reached from cacheDirPrefix part by part without
// following a symbolic link (see RootedFile.h); a link below it makes the call fail, error naming
// the link, and nothing outside the cache is read or written.

// Writes body as the file at path (0600 whatever its mode was), creating its missing folders as
// CacheFilePathOf(createFolders) does and replacing a symbolic link at path itself. Returns false
// (error filled when given) when the file cannot be written whole.
bool StorePageFile(const std::string& cacheDirPrefix, const std::string& path,
                   std::string_view body, TRootedError* error = nullptr);

// The whole content of the cache file path; nullopt when it is missing, no regular file or
// cannot be read (error filled when given).
std::optional<std::string> ReadCacheFile(const std::string& cacheDirPrefix, const std::string& path,
                                         TRootedError* error = nullptr);

// True when path is a regular file in the cache that holds at least one byte: a copy whose
// validators may be sent to ask whether it is still current.
bool HoldsCachedCopy(const std::string& cacheDirPrefix, const std::string& path);

// The record of a page file (what the cache knows about the page besides its body): pagePath +
// ".rec" (its name shortened as above should it become too long). No page file ends so.
std::string PageRecordPathOf(const std::string& pagePath);

// The backup of an index file: indexPath + ".tmp" (its name shortened as above should it
// become too long).
std::string CacheIndexBackupPathOf(const std::string& indexPath);

// The journal of an index file, where a crawl writes its lines as it goes: indexPath + ".new"
// (its name shortened as above should it become too long).
std::string CacheIndexJournalPathOf(const std::string& indexPath);

// The lock file of an index file: indexPath + ".lock" (its name shortened should it become too
// long for the file system).
std::string CacheIndexLockPathOf(const std::string& indexPath);

// The record of the last crawl into an index file (see CrawlRecord.h): indexPath + ".crawl" (its
// name shortened as above should it become too long).
std::string CrawlRecordPathOf(const std::string& indexPath);

// The lines of the index file indexPath in the cache (as ReadTextLines); nullopt when it cannot be
// read.
std::optional<std::vector<std::string>> ReadCacheIndex(const std::string& cacheDirPrefix,
                                                       const std::string& indexPath);

// Replaces the backup of indexPath atomically (0600) with lines (each ended by CR LF). Returns
// false when it cannot be written (its folder is missing, say); nothing else reports the failure.
bool BackUpCacheIndex(const std::string& cacheDirPrefix, const std::vector<std::string>& lines,
                      const std::string& indexPath);

// Rebuilds the index file after a crawl, or after a crawl that was killed: the lines of
// indexPath (when it is missing, in a cache with earlier names, those of the start address's
// index under its earlier name), of its journal (a last line without its end is left out), of
// its backup and startAddress, without duplicates, sorted by CompareIgnoringCase and lines that
// differ only in case (different pages) by their bytes, keeping only addresses whose page file
// exists (CachedFileOf); each line ended by CR LF. indexPath lies in the cache. The index is
// replaced atomically (0600), and journal and backup are deleted only once the new index is
// written, so a failure loses no line. Unreadable files count as empty. Returns false when the
// index could not be written. The caller holds the index's lock (TCacheIndexLock) when other
// processes may use the same cache. lineCount, when given, is set to the lines of the new index.
bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress, std::size_t* lineCount = nullptr);
