#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
// no mark is a cache written with the earlier names, read through CachedFileOf. Failures are
// ignored.
void PrepareCacheDirectory(const std::string& cacheDirectory);

// The cache file of address under cacheDirPrefix (the cache directory, with or without its
// trailing '/'): where a page is written. Distinct addresses get distinct files, except that '/'
// and '\' are both folder separators and a run of separators counts as one. The scheme's ':'
// and every ':' of the authority (user, password, port) separate folders too; a ':' after the
// authority is "[col]". Other bytes mapped: '"' "[quo]", '*' "[ast]", '<' "[abl]", '>'
// "[abr]", '?' "[qsn]", '[' "[lsb]", '|' "[veb]", NUL "[nul]", so every "[...]" comes from
// the mapping. A folder "." or ".." has each dot written "[dot]", and a folder whose name
// contains ".htm" (any case) gets "[fld]" so that it never equals a file name. The file name is
// the last name when it ends in ".html" or ".htm" (any case); otherwise that name + "[ext].html",
// or "[dir].html" when the address ends in a separator or is empty; indexFile appends ".txt" (the
// index file of a start address). A name longer than MaxCacheNameLength is cut to a prefix +
// "[cut]" + 16 hex digits of a hash of the whole name (+ its extension for the file name), and
// a path longer than MaxCacheRelativePathLength keeps its leading folders and ends in "[pth]" +
// a hash of the whole path + the file name's extension; so the result always lies inside the
// cache directory and every address has a usable name. With createFolders the result's missing
// folders are created 0700 (failures ignored); the file itself never is.
std::string CacheFilePathOf(const std::string& cacheDirPrefix, const std::string& address,
                            bool createFolders, bool indexFile);

// The cache file to read for address: CacheFilePathOf's name when it exists; else, in a cache
// written with the earlier names (see PrepareCacheDirectory), the earlier name when that exists;
// else CacheFilePathOf's name. Creates nothing.
std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile);

// Whether the cache under cacheDirPrefix was written with the earlier names (it has no mark).
// One answer serves a whole walk over the cache: the overload of CachedFileOf below takes it.
bool IsLegacyCache(const std::string& cacheDirPrefix);
// CachedFileOf with the cache's kind already known: in a cache with the current names the name is
// computed without touching the disk.
std::string CachedFileOf(const std::string& cacheDirPrefix, const std::string& address,
                         bool indexFile, bool legacyCache);

// Writes body as the page file at path (0600), replacing what was there, a symbolic link
// included. The folder must exist. Returns false when the file cannot be written whole.
bool StorePageFile(const std::string& path, std::string_view body);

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

// Replaces the backup of indexPath atomically (0600) with lines (each ended by CR LF). Returns
// false when it cannot be written; nothing else reports the failure.
bool BackUpCacheIndex(const std::vector<std::string>& lines, const std::string& indexPath);

// Rebuilds the index file after a crawl, or after a crawl that was killed: the lines of
// indexPath (when it is missing, in a cache with the earlier names, those of the start
// address's index under its earlier name), of its journal (a last line without its end is left
// out), of its backup and startAddress, sorted by CompareIgnoringCase without duplicates (the
// first one read stays), keeping only addresses whose page file exists (CachedFileOf); each line
// ended by CR LF. The index is replaced atomically (0600), and journal and backup are deleted
// only once the new index is written, so a failure loses no line. Unreadable files count as
// empty. Returns false when the index could not be written. The caller holds the index's lock
// (TCacheIndexLock) when other processes may use the same cache.
bool MergeCacheIndex(const std::string& cacheDirPrefix, const std::string& indexPath,
                     const std::string& startAddress);
