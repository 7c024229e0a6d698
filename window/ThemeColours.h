#pragma once

#include <QColor>
#include <functional>

#include "search/cache/Cache.h"

class QWidget;

// The least contrast ratio text is given against its background (WCAG 2, normal text).
inline constexpr double ReadableContrast = 4.5;

// The relative luminance of colour (WCAG 2): 0 for black to 1 for white.
double RelativeLuminance(const QColor& colour);

// The contrast ratio of two colours (WCAG 2): 1 for equal luminance to 21 for black on white.
double ContrastRatio(const QColor& first, const QColor& second);

// colour itself when it reads on background with at least ReadableContrast; otherwise colour with
// its hue and saturation kept and its lightness moved toward black or white (whichever stands
// further from background) just far enough for a comfortable margin above ReadableContrast, or
// for ReadableContrast when the margin cannot be reached. Black or white when no lightness of
// the hue reads on background.
QColor ReadableOn(const QColor& colour, const QColor& background);

// A tint of base toward the hue of lightTint, a pastel meant for a white background: lightTint's
// hue and chroma at a lightness as far from base's as lightTint's is from white, darker on a
// light base and lighter on a dark one, so that a dark theme gets a dark tint. base itself when
// the tint would leave text less than ReadableContrast against it.
QColor TintOf(const QColor& base, const QColor& lightTint, const QColor& text);

// The colour an entry of kind is written in on background (the list's Base, or its Highlight
// for the selected entry): the core's colour of that kind, readable on background.
QColor EntryTextColour(TEntryKind kind, const QColor& background);

// Runs apply now and again whenever widget's palette or style changes, the application's palette
// included, once widget holds its new palette. The palette changes apply makes itself do not run
// it again. Main thread only; the watcher lives as long as widget.
void FollowPalette(QWidget* widget, std::function<void()> apply);
