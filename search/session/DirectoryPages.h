#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "search/cache/StartKey.h"

// The directory addresses and index pages one search has listed, so that a server that answers
// "/" and "/index.html" with the same page has it listed once. Main thread only.
class TDirectoryPages {
  public:
    // The body of the page listed from source; nullopt when it cannot be read.
    using TBodyReader = std::function<std::optional<std::string>(const std::string& source)>;

    // True when address (tidied) is a directory address or index page whose body equals, byte
    // for byte, that of another address of the same directory taken earlier: it is not to be
    // listed. Otherwise false, and address is taken (when it is one of those) with source, by
    // which readBody finds its body again; readBody is called only for an earlier page whose
    // size and hash match body's.
    bool IsRepeat(const std::string& address, const std::string& source, std::string_view body,
                  const TBodyReader& readBody);
    // Forgets every page taken: a new search starts.
    void Clear() { Directories.clear(); }

  private:
    struct TTaken {
        std::string Address;
        std::string Source;
        std::size_t Size = 0;
        std::size_t Hash = 0;
    };
    std::unordered_map<std::string, std::vector<TTaken>> Directories;
};
