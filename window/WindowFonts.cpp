/*
 * Builds window fonts by family and pixel size, giving Qt a style hint for fallback.
 */
#include "window/WindowFonts.h"

QFont WithFamily(QFont font, const QString& family) {
    font.setFamily(family);
    // The hint only guides Qt's substitute when the family is missing.
    font.setStyleHint(family.contains(QStringLiteral("Courier"), Qt::CaseInsensitive)
                          ? QFont::TypeWriter
                          : QFont::SansSerif);
    return font;
}

QFont WindowFont(const QString& family, int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    return WithFamily(font, family);
}
