#pragma once

#include <QPalette>

// Fusion's palette darkened, as dark desktop themes set it.
QPalette DarkPalette();
