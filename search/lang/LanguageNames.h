#pragma once

#include <string>

// The name of a language in that language ("English", "Русский", "Українська", ...), looked up
// from its Windows-style 16-bit language identifier (1033, 1049, 1058, ...); empty when the
// identifier is not one of the few dozen common ones the table knows.
std::string NativeLanguageName(int languageId);
