#pragma once

#include <QApplication>

// The program's application object: a failure that escapes an event handler is written to
// errors.log and otherwise ignored, so no handler's failure shows a dialog or ends the program.
class TSitewendApplication final : public QApplication {
  public:
    TSitewendApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
