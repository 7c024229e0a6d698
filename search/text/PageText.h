#pragma once

#include <string>
#include <string_view>

// The text a search reads in a page: the body as received, decoded to UTF-8 by its charset
// (PageCharsetOf), and with tag stripping on, PreparePageText of that.

// Whether the charset can change what body says: it holds a byte above 0x7F, a zero byte (UTF-16)
// or an escape (ISO-2022-JP). A body without any of them reads the same in every charset a page
// can be in, so its charset need not be looked up. Pure and thread-safe.
bool PageNeedsCharset(std::string_view body);

// The searched text of body, whose Content-Type (may be empty) and the default encoding setting
// decide its charset: body itself when it is already that text (it needs no charset, or it is
// valid UTF-8 in UTF-8, without a byte order mark, and tags are not stripped), otherwise storage,
// which is filled with the text. Invalid sequences become U+FFFD. Thread-safe.
std::string_view SearchedPageText(std::string_view body, std::string_view contentType,
                                  std::string_view defaultCharset, bool stripTags,
                                  std::string& storage);
// SearchedPageText for a body whose PageNeedsCharset is already known to be needsCharset, so that
// the body is not scanned for it again.
std::string_view SearchedPageTextKnowingCharsetNeed(std::string_view body, bool needsCharset,
                                                    std::string_view contentType,
                                                    std::string_view defaultCharset, bool stripTags,
                                                    std::string& storage);
