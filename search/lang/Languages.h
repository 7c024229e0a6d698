#pragma once

// The interface languages: the table of translatable constants, the window's translation set,
// the language files that translate both, and the process's one language manager that puts a
// language in force.

#include "search/lang/Constants.h"
#include "search/lang/LanguageFile.h"
#include "search/lang/LanguageManager.h"
#include "search/lang/WindowTexts.h"
