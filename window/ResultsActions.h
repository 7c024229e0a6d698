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
    // The viewport watched, kept so that events sent while the view is being destroyed (when it
    // is no longer a view) are told apart without a call into it.
    const QObject* Viewport;
    std::function<void()> OnEmptyPress;
};
