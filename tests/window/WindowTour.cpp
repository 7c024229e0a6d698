// Shows the window with a finished search of the demo site and saves a picture of each tab and
// of the About box, in the light theme and in a dark one, of the settings at 800x600 and of a
// search that found nothing: sitewend-window-tour OUTPUT_FOLDER. Serves the demo site beside the
// program on 127.0.0.1 and works in a temporary program folder of its own.

#include <httplib.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/window/DarkPalette.h"
#include "window/Application.h"
#include "window/Mainu.h"

namespace {

bool Save(QWidget& widget, const QString& file) {
    const bool saved = widget.grab().save(file);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.toLocal8Bit().constData());
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sitewend-window-tour OUTPUT_FOLDER\n");
        return 2;
    }
    QTemporaryDir home;
    qputenv("SITEWEND_HOME", home.path().toLocal8Bit());
    TSitewendApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);

    // The demo site and the language files sit beside this program in the build tree.
    const QString programFolder = QCoreApplication::applicationDirPath();
    for (const QString& language : QDir(programFolder).entryList({QStringLiteral("*.lng")})) {
        QFile::copy(programFolder + "/" + language, home.path() + "/" + language);
    }
    httplib::Server server;
    if (!server.set_mount_point("/", (programFolder + "/demo-site").toStdString())) {
        std::fprintf(stderr, "no demo site beside the program\n");
        return 1;
    }
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&server] { server.listen_after_bind(); });

    int status = 0;
    {
        TMainForm form;
        form.OpenWithDesktop = [](const QUrl&) { return true; };
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
        // A search of a page the site does not have leaves its error on the messages tab; then
        // the search of the site.
        const auto search = [&](const QString& path, const QString& query) {
            form.ComboBox7->setEditText(
                QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
            form.ComboBox8->setEditText(query);
            QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
            QElapsedTimer clock;
            clock.start();
            while (form.Session().SearchWorking() && clock.elapsed() < 60000) {
                QTest::qWait(50);
            }
        };
        const auto showHits = [&] {
            if (form.CheckListBox2->count() > 0) {
                form.CheckListBox2->setCurrentRow(0);
                QTest::qWait(200);
            }
        };
        const auto saveTabs = [&](const QString& prefix) {
            const struct {
                QWidget* Tab;
                const char* Name;
            } tabs[] = {{form.TabSheet2, "search"},
                        {form.TabSheet4, "messages"},
                        {form.TabSheet3, "settings"}};
            for (const auto& tab : tabs) {
                form.PageControl1->setCurrentWidget(tab.Tab);
                QTest::qWait(100);
                if (!Save(form, output + "/" + prefix + "tab-" + tab.Name + ".png")) {
                    status = 1;
                }
            }
        };
        // The About box as its button opens it, with the texts of the language in force.
        const auto saveAbout = [&](const QString& name) {
            QTimer::singleShot(500, [&, name] {
                if (QWidget* about = QApplication::activeModalWidget()) {
                    if (!Save(*about, output + "/" + name)) {
                        status = 1;
                    }
                    about->close();
                } else {
                    std::fprintf(stderr, "the About box did not open\n");
                    status = 1;
                }
            });
            QTest::mouseClick(form.BitBtn10, Qt::LeftButton);
        };

        search(QStringLiteral("/missing.html"), QStringLiteral("flood"));
        search(QStringLiteral("/"), QStringLiteral("flood"));
        showHits();
        saveTabs(QString());
        saveAbout(QStringLiteral("about.png"));

        // The settings page on an 800x600 screen, then the window at its first size again.
        const QSize firstSize = form.size();
        form.resize(800, 600);
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        QTest::qWait(100);
        if (!Save(form, output + "/settings-800x600.png")) {
            status = 1;
        }
        form.resize(firstSize);

        // A search that finds nothing. The site is in the cache by now: later searches read it
        // there without asking.
        form.CheckBox4->setChecked(true);
        search(QStringLiteral("/"), QStringLiteral("zebra-unicorn-nowhere"));
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        QTest::qWait(100);
        if (!Save(form, output + "/search-nothing-found.png")) {
            status = 1;
        }

        // The same in a dark theme, switched to while the window runs.
        QApplication::setPalette(DarkPalette());
        search(QStringLiteral("/"), QStringLiteral("flood"));
        showHits();
        saveTabs(QStringLiteral("dark-"));
        saveAbout(QStringLiteral("dark-about.png"));
        form.PageControl1->setCurrentWidget(form.TabSheet2);
    }
    server.stop();
    listener.join();
    return status;
}
