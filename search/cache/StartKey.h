#pragma once

#include <string>
#include <string_view>
#include <vector>

// The names a server gives the index page of a folder, in lower case; a name is one of them in
// any letter case.
inline constexpr std::string_view IndexPageNames[] = {"index.html", "index.htm", "index.php",
                                                      "default.htm", "default.html"};

// The directory address ("http://h/d/") that address stands for when it is one: a directory
// address itself (its path ends in '/') or one of the directory's index pages (IndexPageNames, in
// any letter case). Empty for any other address, and for one with a query or a fragment.
std::string DirectoryOfIndexPage(std::string_view address);

// The start key of a start address (canonical, without user information): the address by which
// the cache keeps the index and crawl record of a crawl from it. A folder's address and its index
// pages ("http://h/d/", "http://h/d/index.html") are one site: their key is the folder's address.
// Any other address is its own key.
std::string CacheStartKeyOf(const std::string& startAddress);

// The start addresses whose index a cache may hold for the key of startAddress: the key first,
// then, for a folder's key, the folder's index pages (IndexPageNames), under which caches written
// before the key was formed keep their index.
std::vector<std::string> CacheStartAddressesOfKey(const std::string& startAddress);
