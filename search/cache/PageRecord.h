#pragma once

#include <optional>
#include <string>

#include "search/base/RootedFile.h"

// What the cache knows about a page besides its body, kept in a small file beside it
// (PageRecordPathOf). Its text is one "Name: value" line per known field, ended by LF, in any
// order; unknown names are skipped, so later fields can be added. A page without a record is a
// page of an older cache: every field is then unknown.
struct TPageRecord {
    std::string ContentType;   // as the server sent it ("text/html; charset=koi8-r")
    std::string ETag;          // as sent, quotes included
    std::string LastModified;  // as sent (an HTTP date)

    bool operator==(const TPageRecord&) const = default;
};

// The fields of a response head (the header lines of one response, CR LF or LF ended). A value
// keeps printable ASCII and blanks only, at most 1,000 bytes; longer ones are left out.
TPageRecord PageRecordOfHead(const std::string& head);

// Writes record as the file at recordPath in the cache (0600), replacing it, as StorePageFile
// does. False (error filled when given) when it cannot be written.
bool StorePageRecord(const std::string& cacheDirPrefix, const std::string& recordPath,
                     const TPageRecord& record, TRootedError* error = nullptr);

// The record at recordPath in the cache, reached as ReadCacheFile does; nothing when the file is
// missing, unreadable or reached through a symbolic link.
std::optional<TPageRecord> ReadPageRecord(const std::string& cacheDirPrefix,
                                          const std::string& recordPath);
