#include "window/Mainu.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>

#include "search/base/Base.h"
#include "search/lang/Languages.h"
#include "search/settings/SettingsFiles.h"
#include "window/Aboutu.h"
#include "window/ComboItems.h"
#include "window/ErrorLog.h"
#include "window/LanguageLocale.h"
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

// The index in text of its character number characters (a surrogate pair is one character, as
// it is one UTF-8 sequence); text.size() when text has fewer.
qsizetype IndexOfCharacter(const QString& text, int characters) {
    qsizetype index = 0;
    for (int counted = 0; counted < characters && index < text.size(); ++counted) {
        const bool pair = text.at(index).isHighSurrogate() && index + 1 < text.size() &&
                          text.at(index + 1).isLowSurrogate();
        index += pair ? 2 : 1;
    }
    return index;
}

// colour moved part of the way towards red: a light base turns pink, a dark one dark red, and
// the theme's text colour stays readable on either.
QColor Reddened(const QColor& colour) {
    constexpr double share = 0.3;
    const QColor red(220, 50, 47);
    const auto mix = [](int from, int to) {
        return static_cast<int>(from + (to - from) * share + 0.5);
    };
    return {mix(colour.red(), red.red()), mix(colour.green(), red.green()),
            mix(colour.blue(), red.blue())};
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    OpenWithDesktop = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ChooseFolder = [this](const QString& title) {
        return QFileDialog::getExistingDirectory(this, title, QString(), QFileDialog::ShowDirsOnly);
    };

    // A task that fails on the main thread is logged like a failing handler; later tasks still run.
    Dispatcher.SetErrorHook([](const std::string& what) { LogUnhandledError(what); });
    Crawler = std::make_unique<THttpScan>(Dispatcher);
    THttpScan& scan = *Crawler;
    scan.SetAgent(DefaultAgent);
    scan.SetAllowRedirect(DefaultAllowRedirect);
    scan.SetConcurrentDownloads(DefaultConcurrentDownloads);
    scan.SetDepthSearchLevel(DefaultDepthSearchLevel);
    scan.SetHttpPort(DefaultHttpPort);
    scan.SetLeavesFirst(false);
    scan.SetLinkReport(DefaultLinkReport);
    scan.SetLinkScan(DefaultLinkScan);
    scan.SetLogsEnabled(false);
    scan.SetMaxQueueSize(DefaultMaxQueueSize);
    scan.SetProxyPort(DefaultProxyPort);
    scan.SetProxyType(DefaultProxyType);
    scan.SetRetries(DefaultRetries);
    scan.SetSeekRobotsTxt(false);
    scan.SetTimeOut(DefaultTimeOut);
    scan.SetTypeFilterEnabled(false);
    // The crawler's refusals to start are its only questions to the user.
    scan.OnMessage = [this](THttpScan&, const std::string& message) {
        QMessageBox::warning(this, QStringLiteral("Sitewend"), ToQString(message));
    };

    SettingsStore = std::make_unique<TSettingsStore>(SettingsFilePath(), scan);
    SearchSession = std::make_unique<TSearchSession>(Dispatcher, scan, *this, ConstantText);
    SearchSession->BindCrawler();

    Notify = [this](const QString& title, const QString& text) {
        TrayIcon->showMessage(title, text, QSystemTrayIcon::Information);
    };
    QtTranslator = std::make_unique<QTranslator>();

    BuildControls();
    Label21 = new QLabel(Panel5);
    Label21->setObjectName(QStringLiteral("Label21"));
    if (auto* bar = qobject_cast<QBoxLayout*>(Panel5->layout())) {
        bar->insertWidget(bar->indexOf(Label15) + 1, Label21);
    }
    ClockTimer = new QTimer(this);
    ClockTimer->setInterval(1000);
    connect(ClockTimer, &QTimer::timeout, this, [this] { ShowFoundCount(); });
    ProgressTimer = new QTimer(this);
    ProgressTimer->setSingleShot(true);
    ProgressTimer->setTimerType(Qt::PreciseTimer);
    connect(ProgressTimer, &QTimer::timeout, this, [this] { DrawDueProgress(); });
    Animation = std::make_unique<TTrayAnimation>(*TrayIcon,
                                                 std::vector<QIcon>{PictureIcon(TPicture::Search)});
    ApplyWindowTexts({BuiltInWindowTexts().begin(), BuiltInWindowTexts().end()});
    LangManager().SetWindowTextsHandler([this](const std::vector<TWindowText>& texts) {
        ApplyWindowTexts(texts);
        Handle([this] { LanguageChanged(); });
    });
    LanguageChanged();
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
    // The widgets are taken down after this form's members: what they signal on the way (a list
    // model's reset) must not reach handlers of the form.
    for (QObject* child : findChildren<QObject*>()) {
        child->disconnect(this);
    }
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
    // Until a language is stored, the window speaks the system's language when it has its file.
    const TIniFile settingsFile(SettingsFilePath());
    const bool languageStored = !settingsFile.ReadString("Main", "LANGUAGE_ID", "").empty();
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
    if (!languageStored) {
        std::vector<int> ids;
        for (int i = 0; i < languages.LanguageCount(); ++i) {
            ids.push_back(languages.LanguageIDs(i));
        }
        if (const int id = LanguageIdForLocale(ids, QLocale::system()); id != 0) {
            const auto entry = std::find(ids.begin(), ids.end(), id) - ids.begin();
            ApplyLanguageEntry(static_cast<int>(entry));
        }
    }
    SearchSession->LoadHistories(CacheSetting());
    RestoreWindowGeometry(settingsFile);
}

void TMainForm::FormDestroy() {
    SaveWindowGeometry();
    BitBtn8Click();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool closeNow = true;
    Handle([&] {
        if (SearchSession->State() == TSearchState::Idle || SearchSession->CloseRequested()) {
            return;
        }
        closeNow = false;
        QMessageBox question(QMessageBox::Warning, ToQString(Text("MBOX_QUIT_CAPT")),
                             ToQString(Text("MBOX_QUIT_TEXT")),
                             QMessageBox::Ok | QMessageBox::Cancel, this);
        // The search may end while the question is open: SearchFinished withdraws it then.
        CloseQuestion = &question;
        const int answer = question.exec();
        CloseQuestion = nullptr;
        if (answer == QMessageBox::Ok) {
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
    // A changed query, or a change of how queries are read, may compile.
    connect(ComboBox8, &QComboBox::editTextChanged, this,
            [this] { Handle([this] { UnmarkQueryBox(); }); });
    connect(Memo2, &QPlainTextEdit::textChanged, this,
            [this] { Handle([this] { UnmarkQueryBox(); }); });
    for (QCheckBox* box : {CheckBox2, CheckBox6, CheckBox7, CheckBox8}) {
        connect(box, &QCheckBox::toggled, this, [this] { Handle([this] { UnmarkQueryBox(); }); });
    }
    // Match case and whole words are settings: a load shows them without a change.
    for (QCheckBox* box : {CheckBox6, CheckBox7}) {
        connect(box, &QCheckBox::toggled, this, [this] {
            if (!Loading) {
                Handle([this] { CheckBox6Click(); });
            }
        });
    }
    // Enter in the address or query box starts the search, as the search button does.
    for (QComboBox* box : {ComboBox7, ComboBox8}) {
        connect(box->lineEdit(), &QLineEdit::returnPressed, this, [this] {
            if (BitBtn2->isEnabled()) {
                Handle([this] { BitBtn2Click(); });
            }
        });
    }
    // Keys of the whole window: help, quit (through close, so a running search is asked about),
    // and Esc to stop a running search.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] { Handle([this] { BitBtn7Click(); }); });
    auto* quit = new QShortcut(this);
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    // Some platforms' key schemes bind no quit key.
    if (quitKeys.isEmpty()) {
        quitKeys.append(QKeySequence(Qt::CTRL | Qt::Key_Q));
    }
    quit->setKeys(quitKeys);
    connect(quit, &QShortcut::activated, this, [this] { Handle([this] { BitBtn3Click(); }); });
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, this, [this] {
        if (BitBtn4->isEnabled()) {
            Handle([this] { BitBtn4Click(); });
        }
    });
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // The context menu has its own way in.
                if (reason == QSystemTrayIcon::Context) {
                    return;
                }
                showNormal();
                raise();
                activateWindow();
            });
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        if (Splitter1->handleWidth() != 0 && Splitter1->sizes().size() == 2) {
            PaneHeight = Splitter1->sizes().at(1);
        }
    });
    BindResultsView();
    BindSettingsPage();
}

void TMainForm::BitBtn2Click() {
    if (RefuseSettingsUnfitForRequestHead()) {
        return;
    }
    TSearchRequest request;
    request.StartText = ToStdString(ComboBox7->currentText());
    request.Query = ToStdString(ComboBox8->currentText());
    request.MoreQueries = MoreQueries(&MoreQueryLines);
    request.IsRegex = CheckBox2->isChecked();
    request.MatchCase = CheckBox6->isChecked();
    request.WholeWords = CheckBox7->isChecked();
    request.Without = CheckBox8->isChecked();
    request.DefaultCharset = DefaultEncodingOf(SettingsStore->Current());
    request.StripTags = CheckBox3->isChecked();
    request.AlwaysUseCache = CheckBox4->isChecked();
    request.CacheSetting = CacheSetting();
    AskedQueries = QuerySetOf(request);
    const std::string query = request.Query;
    const TSearchStart start = SearchSession->BitBtn2Click(request);
    // A refused query keeps its box as QueryRefused marked it, and a refused address stays as
    // typed, to be mended.
    const bool addressRefused = !IsReadableStartText(request.StartText);
    if (start != TSearchStart::NotStarted &&
        !(start == TSearchStart::Refused && (QueryMarked || addressRefused))) {
        // The search was asked for (whether it started or not): the boxes show the completed
        // address and the query, now at the top of their histories.
        ComboBox7->setEditText(ToQString(SearchSession->StartAddress()));
        ComboBox8->setEditText(ToQString(query));
    }
}

bool TMainForm::RefuseSettingsUnfitForRequestHead() {
    const std::vector<std::string> keys = SettingsUnfitForRequestHead(SettingsStore->Current());
    if (keys.empty() || SearchSession->State() != TSearchState::Idle) {
        return false;
    }
    // Named as the settings page names it: the user agent's frame, the proxy user's label.
    QString name = keys.front() == "USER_AGENT"
                       ? GroupBox6->title()
                       : findChild<QLabel*>(QStringLiteral("Label6"))->text();
    name.remove(QLatin1Char('&'));
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' '))) {
        name.chop(1);
    }
    const std::string text = Text("HEAD_CONTROL") + ToStdString(name);
    StatusChanged(text);
    Message(text);
    return true;
}

void TMainForm::BitBtn4Click() {
    SearchSession->BitBtn4Click();
}

void TMainForm::ComboBox1Change() {
    Settings().Current().SearchDepth = ToStdString(ComboBox1->currentText());
    OptionChanged(TSettingsOption::SearchDepth);
}

void TMainForm::CheckBox6Click() {
    TSettings& settings = SettingsStore->Current();
    settings.MatchCase = CheckBox6->isChecked();
    settings.WholeWords = CheckBox7->isChecked();
    // The search options reach no crawler property; like the context words, the change only
    // enables save and discard.
    OptionChanged(TSettingsOption::ShowWordsBefore);
}

std::vector<std::string> TMainForm::MoreQueries(std::vector<int>* lines) const {
    std::vector<std::string> queries;
    if (lines != nullptr) {
        lines->clear();
    }
    for (QTextBlock block = Memo2->document()->firstBlock(); block.isValid();
         block = block.next()) {
        const QString text = block.text();
        if (text.trimmed().isEmpty()) {
            continue;
        }
        queries.push_back(ToStdString(text));
        if (lines != nullptr) {
            lines->push_back(block.blockNumber());
        }
    }
    return queries;
}

void TMainForm::BitBtn7Click() {
    const std::filesystem::path page =
        std::filesystem::path("Docs") / HelpFolderOf(LangManager().LanguageID()) / "index.html";
    // The help of the program's folder first, then the one beside the program, then the
    // installed one.
    for (const auto& folder : DataFolders()) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / page, error)) {
            OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString((folder / page).string())));
            return;
        }
    }
    QMessageBox::warning(this, windowTitle(), ToQString(Text("NO_HELP") + page.string()));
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

std::string TMainForm::ConstantText(std::string_view name) {
    return LangManager().GetConstantValue(name);
}

std::string TMainForm::StatusText() const {
    return ToStdString(StatusLine->text());
}

void TMainForm::SetStatusText(const std::string& text) {
    StatusLine->setText(ToQString(text));
}

// What the search session tells the window.

void TMainForm::UnmarkQueryBox() {
    if (!QueryMarked) {
        return;
    }
    QueryMarked = false;
    MarkedBox->setPalette(MarkedPalette);
    if (MarkedBox == Memo2) {
        Memo2->viewport()->setToolTip(QString());
    } else {
        ComboBox8->lineEdit()->setToolTip(QString());
    }
    MarkedBox = nullptr;
}

void TMainForm::SearchReset() {
    UnmarkQueryBox();
    FoundCount = 0;
    SearchMilliseconds = -1;
    CheckListBox2->clear();
    HideResultsPane();
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), true);
    PageControl1->setCurrentWidget(TabSheet2);
}

void TMainForm::HistoriesChanged(const std::vector<std::string>& sites,
                                 const std::vector<std::string>& queries) {
    SetComboItems(ComboBox7, sites);
    SetComboItems(ComboBox8, queries);
}

bool TMainForm::AskUseCache(const TCrawlRecord& crawl) {
    std::string text = Text("MBOX_CACHE_TEXT") + std::to_string(crawl.Pages);
    if (const std::int64_t date = CrawlDate(crawl); date > 0) {
        text += "\r\n " + Text("MBOX_CACHE_DATE") + CrawlTimeText(date);
    }
    QMessageBox question(QMessageBox::Information, ToQString(Text("MBOX_CACHE_CAPT")),
                         ToQString(text), QMessageBox::Yes | QMessageBox::No, this);
    auto* always = new QCheckBox(ToQString(Text("DONT_ASK_CACHE")));
    always->setObjectName(QStringLiteral("DontAskAgain"));
    question.setCheckBox(always);
    // Only a yes can be remembered: the setting it stands for always uses the cache.
    connect(always, &QCheckBox::toggled, &question,
            [&question](bool checked) { question.button(QMessageBox::No)->setEnabled(!checked); });
    const bool useCache = question.exec() == QMessageBox::Yes;
    if (useCache && always->isChecked()) {
        // Through the box's own handler, as a click on it would.
        CheckBox4->setChecked(true);
    }
    return useCache;
}

void TMainForm::SearchStarted(TSearchKind) {
    Animation->Start();
    Status = TStatusParts();
    Status.Working = true;
    FoundCount = CheckListBox2->count();
    SearchClock.start();
    ClockTimer->start();
    ShowStatus();
    ShowFoundCount();
    BuildTrayMenu();
    Panel3->setVisible(true);
    BitBtn2->setEnabled(false);
    BitBtn4->setEnabled(true);
}

void TMainForm::PageFound(const std::string& address) {
    InsertEntry(-1, address, true);
    ++FoundCount;
    ShowFoundCount();
}

namespace {

// Shows report on the progress panel's lines: a crawl's counts on both, a cache search's line on
// the first (the second keeps what the last crawl wrote there).
void ShowProgressReport(QLabel& line1, QLabel& line2, const TConstantLookup& text,
                        const TProgressReport& report) {
    if (report.Kind == TSearchKind::CacheSearch) {
        line1.setText(
            ToQString(CacheSearchProgressLine(text, report.LineNumber, report.LineCount)));
        return;
    }
    line1.setText(
        ToQString(CrawlProgressLine1(text, report.InQueue, report.Downloading, report.ToAnalyze)));
    line2.setText(ToQString(CrawlProgressLine2(text, report.Done, report.Retries, report.Errors)));
}

}  // namespace

void TMainForm::CrawlProgress(int inQueue, int downloading, int toAnalyze, int done, int retries,
                              int errors) {
    OfferProgress(CrawlProgressReport(inQueue, downloading, toAnalyze, done, retries, errors));
}

void TMainForm::CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) {
    TProgressReport report;
    report.Kind = TSearchKind::CacheSearch;
    report.LineNumber = lineNumber;
    report.LineCount = lineCount;
    OfferProgress(report);
}

void TMainForm::OfferProgress(const TProgressReport& report) {
    if (PacedProgress.Offer(report)) {
        ShowProgressReport(*Label12, *Label13, ConstantText, report);
    } else if (!ProgressTimer->isActive()) {
        ProgressTimer->start(static_cast<int>(
            PacedProgress.HeldDueIn().value_or(std::chrono::milliseconds(0)).count()));
    }
}

void TMainForm::DrawDueProgress() {
    if (const std::optional<TProgressReport> due = PacedProgress.TakeDue()) {
        ShowProgressReport(*Label12, *Label13, ConstantText, *due);
    } else if (const std::optional<std::chrono::milliseconds> wait = PacedProgress.HeldDueIn()) {
        ProgressTimer->start(static_cast<int>(wait->count()));
    }
}

void TMainForm::Message(const std::string& line) {
    ListBox1->addItem(ToQString(line));
    ListBox1->scrollToBottom();
}

void TMainForm::FetchFailed(const std::string& url, unsigned code, const std::string& reason) {
    Message(FetchFailureLine(url, code, reason));
}

void TMainForm::StatusChanged(const std::string& text) {
    Status.Lead = text;
    Status.Stopping = false;
    Status.Ended = false;
    ShowStatus();
}

void TMainForm::QueryRefused(const std::string& message, int offset) {
    const QString line = ToQString(QueryErrorLine(ConstantText, message, offset));
    // The query box holds query 0 of the set, Memo2 the others. The session names the refused
    // query only in its message; a probe of the same set tells which one it is.
    TPageMatcher probe(ConstantText, false);
    probe.CompileQueries(AskedQueries);
    const int refused = probe.CompileErrorQuery();
    const bool inMemo = refused > 0 && static_cast<std::size_t>(refused) <= MoreQueryLines.size();
    QWidget* box = inMemo ? static_cast<QWidget*>(Memo2) : static_cast<QWidget*>(ComboBox8);
    UnmarkQueryBox();
    MarkedPalette = box->palette();
    QPalette palette = MarkedPalette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Base, Reddened(palette.color(group, QPalette::Base)));
        palette.setColor(group, QPalette::Highlight, QColor(200, 30, 30));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    box->setPalette(palette);
    QueryMarked = true;
    MarkedBox = box;
    Status = TStatusParts();
    Status.Lead = ToStdString(line);
    ShowStatus();

    if (inMemo) {
        // On the viewport, so that Memo2's own hint comes back with the mark gone.
        Memo2->viewport()->setToolTip(line);
        Memo2->setFocus(Qt::OtherFocusReason);
        const QTextBlock block = Memo2->document()->findBlockByNumber(
            MoreQueryLines[static_cast<std::size_t>(refused) - 1]);
        const QString text = block.text();
        const qsizetype from = offset < 0 ? 0 : IndexOfCharacter(text, offset);
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + static_cast<int>(from));
        cursor.setPosition(block.position() + static_cast<int>(text.size()),
                           QTextCursor::KeepAnchor);
        Memo2->setTextCursor(cursor);
        return;
    }
    QLineEdit* edit = ComboBox8->lineEdit();
    edit->setToolTip(line);
    edit->setFocus(Qt::OtherFocusReason);
    const QString text = edit->text();
    const qsizetype from = offset < 0 ? 0 : IndexOfCharacter(text, offset);
    edit->setSelection(static_cast<int>(from), static_cast<int>(text.size() - from));
}

void TMainForm::Stopping() {
    Status.Stopping = true;
    ShowStatus();
}

void TMainForm::CloseNow() {
    close();
}

void TMainForm::SearchFinished() {
    // The panel ends on the last state even when its report was held back.
    ProgressTimer->stop();
    if (const std::optional<TProgressReport> last = PacedProgress.Flush()) {
        ShowProgressReport(*Label12, *Label13, ConstantText, *last);
    }
    Animation->Stop();
    ClockTimer->stop();
    SearchMilliseconds = SearchClock.isValid() ? SearchClock.elapsed() : 0;
    Status.Ended = true;
    ShowStatus();
    ShowFoundCount();
    Panel3->setVisible(false);
    BitBtn2->setEnabled(true);
    BitBtn4->setEnabled(false);
    // The question about closing during the search has no more reason; the window stays, with
    // the results, until it is closed again.
    if (CloseQuestion != nullptr && !SearchSession->CloseRequested()) {
        CloseQuestion->reject();
    }
    if (!isVisible() || isMinimized()) {
        const std::string outcome = Text(Stopped() ? "IS_STOPPED" : "IS_FINISHED");
        Notify(windowTitle(),
               ToQString(outcome + " " + Text("FOUND_PAGES") + std::to_string(FoundCount)));
    }
}
