/*
 * Builds a group box of vertically laid out radio buttons from a list of captions. Selection is
 * read and written by index, and user clicks are forwarded to OnClick.
 */
#include "window/RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), Layout(new QVBoxLayout(this)) {
    Layout->setContentsMargins(8, 4, 8, 4);
    Layout->setSpacing(2);
}

void TRadioGroup::SetItems(const QStringList& items) {
    // Saved before the buttons are deleted, so that SetItemIndex can restore it afterwards.
    const int selected = ItemIndex();
    for (QRadioButton* button : Buttons) {
        delete button;
    }
    Buttons.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Each button is named after the group plus its index, as in "Mode0" and "Mode1".
        button->setObjectName(objectName() + QString::number(i));
        Layout->addWidget(button);
        Buttons.push_back(button);
        // OnClick may be empty; clicked fires only for user action, not for setChecked.
        connect(button, &QRadioButton::clicked, this, [this] {
            if (OnClick) {
                OnClick();
            }
        });
    }
    SetItemIndex(selected);
}

QStringList TRadioGroup::Items() const {
    QStringList items;
    for (const QRadioButton* button : Buttons) {
        items << button->text();
    }
    return items;
}

int TRadioGroup::ItemIndex() const {
    for (std::size_t i = 0; i < Buttons.size(); ++i) {
        if (Buttons[i]->isChecked()) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    for (std::size_t i = 0; i < Buttons.size(); ++i) {
        // Qt will not uncheck the checked button of an auto-exclusive group, so exclusivity is
        // dropped around each setChecked to allow clearing.
        Buttons[i]->setAutoExclusive(false);
        Buttons[i]->setChecked(static_cast<int>(i) == index);
        Buttons[i]->setAutoExclusive(true);
    }
}
