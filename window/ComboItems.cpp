#include "window/ComboItems.h"

#include <QComboBox>
#include <QCompleter>
#include <QSignalBlocker>

#include "window/TextConversion.h"

void SetComboItems(QComboBox* box, const std::vector<std::string>& items) {
    const QSignalBlocker blocker(box);
    const QString shown = box->currentText();
    box->clear();
    for (const auto& item : items) {
        box->addItem(ToQString(item));
    }
    if (box->isEditable()) {
        box->setEditText(shown);
    }
}

void OfferItemsAsPopup(QComboBox* box) {
    auto* completer = new QCompleter(box->model(), box);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Matched in case: on Enter the box also takes an item equal to its text (by the completer's
    // case rule) as its current one, which must not change the typed text's case.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    box->setCompleter(completer);
}
