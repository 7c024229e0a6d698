#pragma once

#include <QFont>
#include <QString>

// The font family at pixelSize pixels. Where the family is not installed, Qt falls back to a
// font of its kind: a fixed-pitch one for the "Courier" families, a sans-serif one otherwise.
QFont WindowFont(const QString& family, int pixelSize);

// font with its family replaced the same way, keeping its size.
QFont WithFamily(QFont font, const QString& family);
