#pragma once

// The searched text: the matcher that finds the query in a page's text (plain or a regular
// expression, with or without tags), the walk over its hits, and the words of context shown
// around each hit.

#include "search/text/HitContext.h"
#include "search/text/HitWalk.h"
#include "search/text/HtmlElementKinds.h"
#include "search/text/PageCharset.h"
#include "search/text/PageDecoder.h"
#include "search/text/PageHits.h"
#include "search/text/PageMatcher.h"
#include "search/text/PageText.h"
#include "search/text/QuerySet.h"
#include "search/text/ReaderText.h"
#include "search/text/WordBreak.h"
