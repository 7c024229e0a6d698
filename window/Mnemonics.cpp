/*
 * Chooses Alt-key letters for a group of buttons and strips the mark from captions. The first pass
 * collects letters already marked, and the second gives each caption without '&' its first free
 * letter.
 */
#include "window/Mnemonics.h"

#include <QAbstractButton>
#include <QSet>

namespace {

// The letter a caption marks, folded; a null character when it marks none.
QChar MarkedLetter(const QString& text) {
    // Stops one short of the end, so a trailing '&' marks nothing; "Sa&ve" yields 'v'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            continue;
        }
        if (text[i + 1] != QLatin1Char('&')) {
            return text[i + 1].toCaseFolded();
        }
        ++i;  // "&&" is a '&' of the text
    }
    return {};
}

}  // namespace

void GiveMnemonics(const std::vector<QAbstractButton*>& buttons) {
    QSet<QChar> taken;
    for (const QAbstractButton* button : buttons) {
        if (const QChar letter = MarkedLetter(button->text()); !letter.isNull()) {
            taken.insert(letter);
        }
    }
    for (QAbstractButton* button : buttons) {
        const QString text = button->text();
        // Any '&', even an escaped "&&", leaves the caption untouched.
        if (text.contains(QLatin1Char('&'))) {
            continue;
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text[i].toCaseFolded();
            // Folding makes "Save" and "save" compete for one letter; characters stored as
            // surrogate pairs are never chosen.
            if (text[i].isLetterOrNumber() && !text[i].isSurrogate() && !taken.contains(letter)) {
                taken.insert(letter);
                button->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
                break;
            }
        }
    }
}

QString WithoutMnemonic(QString text) {
    // A control character holds each "&&" while single marks are removed, so "Tom && &Jerry"
    // becomes "Tom & Jerry".
    text.replace(QLatin1String("&&"), QLatin1String("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}
