#pragma once

#include <string>
#include <string_view>

// Operations on page addresses as the search logic uses them. Addresses are byte strings; every
// position is a byte position and nothing is decoded. Pure and thread-safe.

// The host part of address: the text after a scheme separator (a ':' seen before any host
// started, followed by two bytes each '/' or '\' and at least one byte more), or from the start
// when there is none, up to the next ':', '/', '?' or '\' or the end. "http://site:81/" gives
// "site", "site/a" gives "site", "mailto:x" gives "mailto".
std::string HostOf(std::string_view address);

// address cut before its last '/' or '\'; empty when it has neither.
std::string PathOf(std::string_view address);
