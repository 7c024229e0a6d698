/*
 * Sets the application's name and desktop file name. Its notify wraps each event dispatch, logs
 * any exception that escapes, and reports that event as not handled.
 */
#include "window/Application.h"

#include <exception>

#include "window/ErrorLog.h"

TSitewendApplication::TSitewendApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Sitewend"));
    setDesktopFileName(QStringLiteral("sitewend"));
}

bool TSitewendApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        LogUnhandledError(failure.what());
    } catch (...) {
        LogUnhandledError("unknown failure");
    }
    // This is reached only after a logged failure. It returns false so that the event counts as
    // not handled.
    return false;
}
