#pragma once

#include <QStyledItemDelegate>
#include <functional>

// Draws the entries of a check list: the check box in a square at the left, drawn by the style
// on the palette's Base, and the rest of the entry by DrawItem. Entries are ItemHeight pixels
// high. A click on the check box or the space key toggles the entry's check mark.
class TCheckListDelegate final : public QStyledItemDelegate {
  public:
    static constexpr int ItemHeight = 17;

    explicit TCheckListDelegate(QObject* parent);

    // Draws the text part of entry index in rect; selected tells whether it is the selected one.
    std::function<void(QPainter& canvas, const QRect& rect, int index, bool selected)> DrawItem;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

  private:
    static QRect CheckRect(const QRect& item);
};
