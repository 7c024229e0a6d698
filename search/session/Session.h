#pragma once

// The search session: one search of a site, by crawling it or over its cache, and the events it
// tells its view. The top of the search logic; the front ends drive it.

#include "search/session/ProgressPace.h"
#include "search/session/ProgressText.h"
#include "search/session/SearchSession.h"
#include "search/session/SearchView.h"
