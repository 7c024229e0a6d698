// The main window on the desktop: the status line and the count of pages found, the tray's menu
// and tooltip, notifications, the window's remembered geometry and Qt's own texts in the
// interface language.

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>
#include <algorithm>

#include "search/lang/Languages.h"
#include "search/settings/SettingsFiles.h"
#include "window/LanguageLocale.h"
#include "window/Mainu.h"
#include "window/Mnemonics.h"
#include "window/TextConversion.h"

namespace {

constexpr const char* WindowSection = "Window";

// "m:ss", or "h:mm:ss" from an hour on.
QString ElapsedText(qint64 milliseconds) {
    const qint64 seconds = milliseconds / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60,
                                               hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
                                          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesAndSeconds
                     : minutesAndSeconds;
}

}  // namespace

void TMainForm::ShowStatus() {
    std::string text = Status.Lead;
    if (text.empty() && Status.Working) {
        text = "   " + Text("IS_WORKING");
    }
    if (Status.Stopping) {
        text += "    " + Text("FINISHING");
    }
    if (Status.Ended) {
        // The last status stays readable in front of the end.
        text = "     " + text + Text(Stopped() ? "IS_STOPPED" : "IS_FINISHED");
        if (FoundCount == 0) {
            text += " " + Text("NOTHING_FOUND");
        }
    }
    SetStatusText(text);
}

bool TMainForm::Stopped() const {
    return Status.Stopping || SearchSession->StoppedByUser();
}

void TMainForm::ShowFoundCount() {
    const bool running = Status.Working && !Status.Ended;
    const qint64 milliseconds = running ? SearchClock.elapsed() : SearchMilliseconds;
    QString text;
    if (milliseconds >= 0) {
        text = QString::number(FoundCount) + QStringLiteral("   ") + ElapsedText(milliseconds);
    }
    Label21->setText(text);
    QString tip = TrayHint;
    if (milliseconds >= 0) {
        tip += QLatin1Char('\n') + ToQString(Text("FOUND_PAGES")) + QString::number(FoundCount) +
               QStringLiteral("   ") + ElapsedText(milliseconds);
    }
    TrayIcon->setToolTip(tip);
}

void TMainForm::LanguageChanged() {
    // Qt's own texts (standard buttons, dialogs) in the interface language; without a file for
    // it, Qt's English.
    QCoreApplication::removeTranslator(QtTranslator.get());
    const QString code = IsoCodeOfLanguageId(LangManager().LanguageID());
    if (!code.isEmpty() && QtTranslator->load(QStringLiteral("qtbase_") + code,
                                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(QtTranslator.get());
    }
    TrayHint = TrayIcon->toolTip().section(QLatin1Char('\n'), 0, 0);
    ShowStatus();
    ShowFoundCount();
    BuildTrayMenu();
    // The results page on show is written in the language it was built in.
    if (Splitter1->handleWidth() != 0 && CheckListBox2->currentRow() >= 0) {
        CheckListBox2Click();
    }
}

void TMainForm::BuildTrayMenu() {
    QMenu* menu = TrayIcon->contextMenu();
    if (menu == nullptr) {
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("TrayMenu"));
        TrayIcon->setContextMenu(menu);
    }
    menu->clear();
    menu->addAction(ToQString(Text("SHOW_WINDOW")), this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    QAction* stop = menu->addAction(WithoutMnemonic(BitBtn4->text()), this, [this] {
        if (BitBtn4->isEnabled()) {
            Handle([this] { BitBtn4Click(); });
        }
    });
    stop->setEnabled(BitBtn4->isEnabled());
    // Enabled as the stop button is, whenever the menu opens.
    connect(menu, &QMenu::aboutToShow, stop,
            [this, stop] { stop->setEnabled(BitBtn4->isEnabled()); });
    menu->addSeparator();
    menu->addAction(WithoutMnemonic(BitBtn3->text()), this,
                    [this] { Handle([this] { BitBtn3Click(); }); });
}

void TMainForm::RestoreWindowGeometry(const TIniFile& file) {
    const QByteArray geometry = QByteArray::fromBase64(
        QByteArray::fromStdString(file.ReadString(WindowSection, "GEOMETRY", "")));
    PaneHeight = std::max(0, file.ReadInteger(WindowSection, "RESULTS_PANE_HEIGHT", PaneHeight));
    // Without a stored one (or with one Qt cannot read), the first size FitToScreen chose stays.
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
}

void TMainForm::SaveWindowGeometry() const {
    TIniFile file(SettingsFilePath());
    if (file.State() == TIniFileState::Unreadable) {
        return;
    }
    file.WriteString(WindowSection, "GEOMETRY", saveGeometry().toBase64().toStdString());
    file.WriteInteger(WindowSection, "RESULTS_PANE_HEIGHT", PaneHeight);
    file.UpdateFile(true);
}
