#pragma once

// The base of the search logic: small helpers every part of it uses. Files replaced atomically
// and private folders, files below a root reached without symbolic links, advisory file locks, text
// lines files, ASCII case comparison, blanks and trimming, integers read from text, and page
// addresses as byte strings. Depends on nothing else of the program but the crawler's byte helpers
// (crawler/AsciiCase.h, crawler/PercentEscapes.h).

#include "search/base/AddressText.h"
#include "search/base/AtomicFile.h"
#include "search/base/Blank.h"
#include "search/base/FileLock.h"
#include "search/base/IgnoreCase.h"
#include "search/base/IntegerText.h"
#include "search/base/RootedFile.h"
#include "search/base/TextLines.h"
