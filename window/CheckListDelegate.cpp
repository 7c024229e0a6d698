/*
 * Item delegate for a checkable list. Each row is a fixed ItemHeight tall, with a check column
 * ItemHeight wide on the left. The check box is drawn there on the list's Base colour. The rest of
 * the row is drawn by the DrawItem callback when one is set. A left-button release inside that
 * column, or the Space key, toggles the item's check state through the model.
 */
#include "window/CheckListDelegate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

TCheckListDelegate::TCheckListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QRect TCheckListDelegate::CheckRect(const QRect& item) {
    // The box is inset 2 pixels from the item's top-left corner and is a square of side ItemHeight
    // - 4.
    return {item.left() + 2, item.top() + 2, ItemHeight - 4, ItemHeight - 4};
}

void TCheckListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    painter->save();
    // The check box sits on the list's own background, selected or not.
    painter->fillRect(
        QRect(option.rect.left(), option.rect.top(), ItemHeight, option.rect.height()),
        option.palette.brush(QPalette::Base));
    QStyleOptionViewItem check(option);
    check.rect = CheckRect(option.rect);
    // The selected state is cleared, so the style never draws the indicator as selected on the
    // unselected Base background.
    check.state &= ~QStyle::State_Selected;
    const auto state = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    // Any state other than Checked, including partly checked, is drawn as off.
    check.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
    painter->restore();

    // Without DrawItem, the text area is left unpainted and only the check column is drawn.
    if (DrawItem) {
        const QRect text(option.rect.left() + ItemHeight, option.rect.top(),
                         option.rect.width() - ItemHeight, option.rect.height());
        painter->save();
        painter->setFont(option.font);
        DrawItem(*painter, text, index.row(), (option.state & QStyle::State_Selected) != 0);
        painter->restore();
    }
}

QSize TCheckListDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    const QSize natural = QStyledItemDelegate::sizeHint(option, index);
    // The height is always ItemHeight, whatever the font asks for, and the width adds the check
    // column to the natural width.
    return {natural.width() + ItemHeight, ItemHeight};
}

bool TCheckListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton &&
                 QRect(option.rect.left(), option.rect.top(), ItemHeight, option.rect.height())
                     .contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    // Returning false leaves the event to the view's default handling, for example selecting the
    // row.
    if (!toggle || (index.flags() & Qt::ItemIsUserCheckable) == 0) {
        return false;
    }
    const auto state = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    // A partly checked item becomes Checked. The result is whatever setData reports, so a model
    // that refuses the change leaves the event unhandled.
    return model->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked,
                          Qt::CheckStateRole);
}
