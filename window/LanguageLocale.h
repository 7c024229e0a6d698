#pragma once

#include <QLocale>
#include <QString>
#include <vector>

// The ISO 639-1 code ("uk", "ru", "en", ...) of a Windows-style language identifier (1058, 1049,
// 1033, ...), from its primary language; empty for a language the table does not know.
QString IsoCodeOfLanguageId(int languageId);

// The first of languageIds whose language is locale's language; 0 when none is.
int LanguageIdForLocale(const std::vector<int>& languageIds, const QLocale& locale);
