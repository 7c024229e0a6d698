/*
 * Helpers for the window tests. TTestHome points the program's home variable at a temporary folder
 * for its lifetime and reads and writes files there. AnswerNextMessageBox polls for a modal
 * message box and clicks one of its buttons, and WaitFor spins the event loop until a condition
 * holds. TOpenedUrls records the addresses the form would open, and EntryPixels gathers the
 * colours of one list entry as it is drawn.
 */
#include "tests/window/WindowTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "tests/support/FileText.h"
#include "window/Mainu.h"

TTestHome::TTestHome() {
    qputenv("SITEWEND_HOME", QByteArray(Folder.Path().c_str()));
}

TTestHome::~TTestHome() {
    // The variable is removed rather than restored, so code that runs after this object is gone
    // sees no home variable at all.
    qunsetenv("SITEWEND_HOME");
}

std::filesystem::path TTestHome::Path() const {
    return Folder.Path();
}

void TTestHome::AddLanguageFile(const std::string& name) const {
    // With default options copy_file throws if the file already exists in the home, so each
    // language can be added only once.
    std::filesystem::copy_file(std::filesystem::path(SITEWEND_RESOURCES) / "lang" / name,
                               Path() / name);
}

void TTestHome::WriteSettings(const std::string& text) const {
    WriteFile(Path() / "sitewend.ini", text);
}

std::string TTestHome::FileText(const std::string& name) const {
    return ReadFile(Path() / name);
}

bool TTestHome::Exists(const std::string& name) const {
    return std::filesystem::exists(Path() / name);
}

void AnswerNextMessageBox(int answer, QString* text, QString* caption) {
    // The timer has no parent. It ends its own life with deleteLater, either after answering a box
    // or after 10 s with none.
    auto* poll = new QTimer;
    // The clock is shared so that every copy of the lambda measures from the same start.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            if (clock->elapsed() > 10000) {
                poll->deleteLater();
            }
            return;
        }
        if (text != nullptr) {
            *text = box->text();
        }
        if (caption != nullptr) {
            *caption = box->windowTitle();
        }
        // Polling stops before the click, so a box that the click itself opens is not answered as
        // well.
        poll->stop();
        poll->deleteLater();
        // If the box has no button with this role, it stays open.
        if (QAbstractButton* button =
                box->button(static_cast<QMessageBox::StandardButton>(answer))) {
            button->click();
        }
    });
    poll->start(20);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        // qWait handles events while it waits, so the work being waited on can move forward.
        QTest::qWait(10);
    }
    return true;
}

TOpenedUrls::TOpenedUrls(TMainForm& form) {
    // The lambda captures this, so the TOpenedUrls object must outlive any link the form opens.
    form.OpenWithDesktop = [this](const QUrl& url) {
        Urls.push_back(url);
        return true;
    };
}

std::set<QRgb> EntryPixels(TMainForm& form, bool selected) {
    QImage image(400, 17, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter canvas(&image);
    QFont font = form.CheckListBox2->font();
    // With antialiasing off, only the exact colours the painter draws end up in the set, with no
    // blended edges.
    font.setStyleStrategy(QFont::NoAntialias);
    canvas.setFont(font);
    form.CheckListBox1DrawItem(canvas, image.rect(), 0, selected);
    canvas.end();
    std::set<QRgb> colours;
    // Each of the 400 × 17 pixels is inserted, and the set keeps each colour once.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours;
}
