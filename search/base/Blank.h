#pragma once

#include <string_view>

// The two meanings of "blank" the search logic uses, by byte. Pure and thread-safe.

// True for ' ' and '\t' only: the blanks around names and values in settings and language files
// and around integer texts.
bool IsSpaceOrTab(char c);

// text without the spaces and tabs at its start and end; a view into text.
std::string_view TrimSpacesAndTabs(std::string_view text);

// True for every byte from 0 to 32: space, tab, line ends, NUL and the other C0 control bytes
// (DEL is not one of them). What counts as blank around a typed start address.
bool IsSpaceOrC0Control(char c);

// text without the bytes IsSpaceOrC0Control accepts at its start and end; a view into text.
std::string_view TrimSpacesAndC0Controls(std::string_view text);
