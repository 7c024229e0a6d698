#include "window/ComboItems.h"

#include <QComboBox>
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
