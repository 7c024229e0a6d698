// sitewend: the window.

#include <QMessageBox>
#include <QStyleFactory>
#include <exception>

#include "window/Application.h"
#include "window/Mainu.h"
#include "window/Pictures.h"

int main(int argc, char** argv) {
    // Built outside the try so the message boxes in the handlers still have an application.
    TSitewendApplication application(argc, argv);
    try {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setWindowIcon(PictureIcon(TPicture::Search, 32));
        TMainForm form;
        form.show();
        // The event loop's result becomes the process exit code.
        return QApplication::exec();
    } catch (const std::exception& failure) {
        QMessageBox::critical(nullptr, QStringLiteral("Sitewend"),
                              QString::fromUtf8(failure.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QStringLiteral("Sitewend"),
                              QStringLiteral("unknown failure"));
    }
    // Reached only after a failure was reported.
    return 1;
}
