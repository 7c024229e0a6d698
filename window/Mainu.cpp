#include "window/Mainu.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <exception>
#include <filesystem>

#include "search/IgnoreCase.h"
#include "search/LanguageManager.h"
#include "search/ProgramFolder.h"
#include "window/Aboutu.h"
#include "window/ComboItems.h"
#include "window/ErrorLog.h"
#include "window/Pictures.h"
#include "window/TextConversion.h"
#include "window/TrayAnimation.h"

namespace {

// The help folder of a language: Russian, Ukrainian, or English for every other language.
const char* HelpFolderOf(int languageId) {
    if (languageId == 1049) {
        return "rus";
    }
    return languageId == 1058 ? "ukr" : "eng";
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    OpenWithDesktop = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ChooseFolder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    };

    Crawler = std::make_unique<THttpScan>(Dispatcher);
    THttpScan& scan = *Crawler;
    scan.SetAgent("Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)");
    scan.SetAllowRedirect(true);
    scan.SetConcurrentDownloads(6);
    scan.SetDepthSearchLevel(3);
    scan.SetHttpPort(80);
    scan.SetLeavesFirst(false);
    scan.SetLinkReport(reportAllLinks);
    scan.SetLinkScan(scanAllLinks);
    scan.SetLogsEnabled(false);
    scan.SetMaxQueueSize(5000);
    scan.SetProxyPort(80);
    scan.SetProxyType(PROXY_DEFAULT);
    scan.SetRetries(3);
    scan.SetSeekRobotsTxt(false);
    scan.SetTimeOut(300);
    scan.SetTypeFilterEnabled(false);
    // The crawler's refusals to start are its only questions to the user.
    scan.OnMessage = [this](THttpScan&, const std::string& message) {
        QMessageBox::warning(this, QStringLiteral("Sitewend"), ToQString(message));
    };

    SettingsStore = std::make_unique<TSettingsStore>(SettingsFilePath(), scan);
    SearchSession = std::make_unique<TSearchSession>(
        Dispatcher, scan, *this,
        [](std::string_view name) { return LangManager().GetConstantValue(name); });
    SearchSession->BindCrawler();

    BuildControls();
    Animation = std::make_unique<TTrayAnimation>(*TrayIcon,
                                                 std::vector<QIcon>{PictureIcon(TPicture::Search)});
    ApplyWindowTexts({BuiltInWindowTexts().begin(), BuiltInWindowTexts().end()});
    LangManager().SetWindowTextsHandler(
        [this](const std::vector<TWindowText>& texts) { ApplyWindowTexts(texts); });
    BindControls();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon->show();
    }
    Handle([this] { FormCreate(); });
}

TMainForm::~TMainForm() {
    Handle([this] { FormDestroy(); });
    LangManager().SetWindowTextsHandler({});
    // The session goes first, so that a crawl winding down in the crawler's destruction reaches
    // no handler; the crawler lets the loop run until its workers have ended.
    SearchSession.reset();
    Crawler.reset();
    Dispatcher.Shutdown();
}

void TMainForm::Handle(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (const std::exception& failure) {
        LogUnhandledError(failure.what());
    } catch (...) {
        LogUnhandledError("unknown failure");
    }
}

void TMainForm::FormCreate() {
    TLanguageManager& languages = LangManager();
    languages.SetDefaultLanguageID(1058);
    for (const auto& folder : DataFolders()) {
        languages.ScanForLangFiles(folder);
    }
    {
        const QSignalBlocker blocker(ComboBox6);
        ComboBox6->clear();
        for (int i = 0; i < languages.LanguageCount(); ++i) {
            ComboBox6->addItem(ToQString(languages.LanguageNames(i)));
        }
    }
    // The settings first: the histories live in the cache folder they name.
    BitBtn9Click();
    SearchSession->LoadHistories(CacheSetting());
}

void TMainForm::FormDestroy() {
    BitBtn8Click();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool closeNow = true;
    Handle([&] {
        if (!SearchSession->SearchWorking() || SearchSession->CloseRequested()) {
            return;
        }
        closeNow = false;
        QMessageBox question(QMessageBox::Warning, ToQString(Text("MBOX_QUIT_CAPT")),
                             ToQString(Text("MBOX_QUIT_TEXT")),
                             QMessageBox::Ok | QMessageBox::Cancel, this);
        if (question.exec() == QMessageBox::Ok) {
            // The search may have ended while the question was open; then the window goes now.
            closeNow = SearchSession->RequestClose();
        }
    });
    if (closeNow) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimised, the program leaves the taskbar; its icon brings it back. Without a notification
    // area the window stays on the taskbar, where it can be found.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon->isVisible()) {
        QTimer::singleShot(0, this, [this] { hide(); });
    }
}

void TMainForm::BindControls() {
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn2Click(); }); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn4Click(); }); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn7Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn3Click(); }); });
    connect(BitBtn10, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn10Click(); }); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this,
            [this] { Handle([this] { ComboBox1Change(); }); });
    // Enter in the address or query box starts the search, as the search button does.
    for (QComboBox* box : {ComboBox7, ComboBox8}) {
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (BitBtn2->isEnabled()) {
                Handle([this] { BitBtn2Click(); });
            }
        });
    }
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        showNormal();
        raise();
        activateWindow();
    });
    BindResultsView();
    BindSettingsPage();
}

void TMainForm::BitBtn2Click() {
    TSearchRequest request;
    request.StartText = ToStdString(ComboBox7->currentText());
    request.Query = ToStdString(ComboBox8->currentText());
    request.IsRegex = CheckBox2->isChecked();
    request.StripTags = CheckBox3->isChecked();
    request.AlwaysUseCache = CheckBox4->isChecked();
    request.CacheSetting = CacheSetting();
    const std::string query = request.Query;
    HistoriesShown = false;
    SearchSession->BitBtn2Click(request);
    if (HistoriesShown) {
        // A search started: the boxes show the completed address and the query, now at the top
        // of their histories.
        ComboBox7->setEditText(ToQString(SearchSession->StartAddress()));
        ComboBox8->setEditText(ToQString(query));
    }
}

void TMainForm::BitBtn4Click() {
    SearchSession->BitBtn4Click();
}

void TMainForm::ComboBox1Change() {
    Settings().Current().SearchDepth = ToStdString(ComboBox1->currentText());
    OptionChanged(TSettingsOption::SearchDepth);
}

void TMainForm::BitBtn7Click() {
    const std::filesystem::path page =
        std::filesystem::path("Docs") / HelpFolderOf(LangManager().LanguageID()) / "index.html";
    // The help of a build tree or of the program's folder first, then the installed one.
    std::filesystem::path file = ProgramFolder() / page;
    for (const auto& folder : DataFolders()) {
        if (std::filesystem::exists(folder / page)) {
            file = folder / page;
            break;
        }
    }
    OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void TMainForm::BitBtn3Click() {
    close();
}

void TMainForm::BitBtn10Click() {
    const int language = LangManager().LanguageID();
    TAboutForm about(this, OpenWithDesktop);
    about.Language = language == 1058 || language == 1049 ? "ru" : "en";
    about.setWindowTitle(ToQString(Text("A_CAPT")));
    about.ALabel->setText(ToQString(Text("A_TXT")));
    about.AButton->setText(ToQString(Text("A_BTN")));
    about.exec();
}

std::string TMainForm::Text(const char* name) const {
    return LangManager().GetConstantValue(name);
}

// What the search session shows.

std::string TMainForm::StatusText() const {
    return ToStdString(StatusLine->text());
}

void TMainForm::SetStatusText(const std::string& text) {
    StatusLine->setText(ToQString(text));
}

void TMainForm::AppendMessage(const std::string& line) {
    ListBox1->addItem(ToQString(line));
    ListBox1->scrollToBottom();
}

void TMainForm::SetProgressLine1(const std::string& text) {
    Label12->setText(ToQString(text));
}

void TMainForm::SetProgressLine2(const std::string& text) {
    Label13->setText(ToQString(text));
}

void TMainForm::ShowProgress(bool shown) {
    Panel3->setVisible(shown);
}

void TMainForm::ResetResults() {
    CheckListBox2->clear();
    HideResultsPane();
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), true);
    PageControl1->setCurrentWidget(TabSheet2);
}

void TMainForm::AddResult(const std::string& address) {
    // Sorted ignoring case; an entry equal to others goes after them.
    int low = 0;
    int high = CheckListBox2->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (CompareIgnoringCase(EntryText(middle), address) <= 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    auto* item = new QListWidgetItem(ToQString(address));
    item->setData(Qt::UserRole, QByteArray::fromStdString(address));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    CheckListBox2->insertItem(low, item);
}

void TMainForm::SetSearchEnabled(bool enabled) {
    BitBtn2->setEnabled(enabled);
}

void TMainForm::SetStopEnabled(bool enabled) {
    BitBtn4->setEnabled(enabled);
}

bool TMainForm::AskUseCache(const std::string& text, const std::string& caption) {
    QMessageBox question(QMessageBox::Information, ToQString(caption), ToQString(text),
                         QMessageBox::Yes | QMessageBox::No, this);
    return question.exec() == QMessageBox::Yes;
}

void TMainForm::SetTrayAnimation(bool running) {
    if (running) {
        Animation->Start();
    } else {
        Animation->Stop();
    }
}

void TMainForm::ShowHistories(const std::vector<std::string>& sites,
                              const std::vector<std::string>& queries) {
    SetComboItems(ComboBox7, sites);
    SetComboItems(ComboBox8, queries);
    HistoriesShown = true;
}

void TMainForm::CloseWindow() {
    close();
}
