#pragma once

#include <QString>
#include <string>

// The core's texts are UTF-8 byte strings; the widgets hold QString.
inline QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) {
    return text.toUtf8().toStdString();
}
