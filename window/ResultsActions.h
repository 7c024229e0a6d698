#pragma once

#include <QObject>
#include <functional>

class QAbstractItemView;

// Watches a list's viewport for a press of the left mouse button where no entry lies and calls
// onEmptyPress then, before the list itself handles the press (which it still does). Owned by
// the view (its child); main thread only.
class TEmptySpacePress final : public QObject {
  public:
    TEmptySpacePress(QAbstractItemView& view, std::function<void()> onEmptyPress);

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QAbstractItemView& View;
    std::function<void()> OnEmptyPress;
};
