#pragma once

// PCRE2 in 8-bit code units, and owners that free what it allocates. For the search text's own
// sources only.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

struct TPcre2CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct TPcre2MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

using TPcre2Code = std::unique_ptr<pcre2_code, TPcre2CodeFree>;
using TPcre2MatchData = std::unique_ptr<pcre2_match_data, TPcre2MatchDataFree>;
