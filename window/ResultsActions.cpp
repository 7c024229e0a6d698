/*
 * Installs itself as an event filter on a view's viewport and reports left presses that hit no
 * index.
 */
#include "window/ResultsActions.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <utility>

TEmptySpacePress::TEmptySpacePress(QAbstractItemView& view, std::function<void()> onEmptyPress)
    : QObject(&view), View(view), Viewport(view.viewport()), OnEmptyPress(std::move(onEmptyPress)) {
    view.viewport()->installEventFilter(this);
}

bool TEmptySpacePress::eventFilter(QObject* watched, QEvent* event) {
    // Compares pointers only, so nothing is asked of a view that is being destroyed.
    if (event->type() == QEvent::MouseButtonPress && watched == Viewport) {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton &&
            !View.indexAt(press->position().toPoint()).isValid()) {
            OnEmptyPress();
        }
    }
    // The base filter returns false, so the view still receives the press.
    return QObject::eventFilter(watched, event);
}
