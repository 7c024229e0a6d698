#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPalette>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crawler/HttpScan.h"
#include "search/lang/Languages.h"
#include "search/session/Session.h"
#include "search/settings/SettingsFiles.h"
#include "window/QtDispatcher.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMessageBox;
class QTimer;
class QTranslator;
class QPlainTextEdit;
class QPainter;
class QPushButton;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTextBrowser;
class QToolButton;
class QGroupBox;
class TRadioGroup;
class TTrayAnimation;

// The main window: the search panel, the results view, the message list, the settings page, the
// status bar, the progress panel and the notification-area icon, bound to the search session,
// the settings, the page cache and the results page builder. Every widget carries its object
// name ("ComboBox7", "BitBtn2", "CheckListBox2", ...), and every handler keeps its name. A
// failure that escapes a handler goes to errors.log and nowhere else. Main thread only.
class TMainForm final : public QMainWindow, public TSearchView {
  public:
    // Builds the controls and runs FormCreate: languages, settings, histories.
    explicit TMainForm(QWidget* parent = nullptr);
    // Runs FormDestroy (saves the settings), then stops a crawl still running.
    ~TMainForm() override;

    // The window's own handlers.
    void FormCreate();
    void FormDestroy();
    void BitBtn7Click();   // help
    void BitBtn3Click();   // exit
    void BitBtn10Click();  // About box

    // The search panel.
    // search; a setting sent in a request head that holds a control character stops it first,
    // with a message naming the setting
    void BitBtn2Click();
    void BitBtn4Click();  // stop
    void ComboBox1Change();
    void CheckBox6Click();  // match case and whole words, both stored settings

    // The results view.
    void CheckListBox1DrawItem(QPainter& canvas, const QRect& rect, int index, bool selected);
    void CheckListBox2Click();
    void CheckListBox2DblClick();
    // Opens the cached copy of the current entry, when it lies inside the cache directory.
    void CheckListBox2ContextPopup();
    void SpeedButton5Click();  // mark all
    void SpeedButton4Click();  // clear all marks
    void SpeedButton6Click();  // invert the marks
    // Keeps only the marked entries; the selected ones that stay stay selected, the current one
    // stays current when it stays (else no entry is current). CheckListBox2Undo brings the
    // removed ones back.
    void BitBtn6Click();
    // Puts the entries the last BitBtn6Click removed back at their rows with their marks (at their
    // sorted places when pages were found since); nothing when there is nothing to undo. Only the
    // last keep is undone; emptying the list (a new search) forgets it.
    void CheckListBox2Undo();
    bool CanUndoKeep() const { return !RemovedByKeep.empty(); }
    // Puts the addresses of the selected entries (else of the current one), in list order, one a
    // line, on the clipboard.
    void CheckListBox2Copy();
    // Opens the results list's menu at at (in the list's viewport), for the current entry and
    // the selected ones; the menu closes itself. Its texts are those of the language in force.
    void CheckListBox2Menu(const QPoint& at);
    // Asks for the file and writes every listed page with its mark and hits to it (HTML, JSON or
    // CSV, by the name's extension, else by the chosen filter, whose extension a name without
    // one gets); a failure to write is shown in a message box with its reason.
    void CheckListBox2Export();
    // Asks for the file to export the results to: title, Qt's file filters (";;" between them);
    // returns the file name, empty for cancel, and the filter chosen in *chosenFilter. Set to
    // the file chooser.
    std::function<QString(const QString& title, const QString& filters, QString* chosenFilter)>
        ChooseExportFile;

    // The settings page.
    void RadioGroup1Click();
    void Edit8Change();
    void Edit9Change();
    void Edit4Change();
    void MaskEdit1Change();
    void RadioGroup2Click();
    void ComboBox2Change();
    void ComboBox3Change();
    void Edit3Change();
    void CheckBox1Click();  // also CheckBox3 and CheckBox4
    void Edit5Change();     // also ComboBox4 and ComboBox5
    void ComboBox6Change();
    void BitBtn8Click();  // save
    void BitBtn9Click();  // load, discard
    void BitBtn5Click();  // choose the cache folder
    void BitBtn1Click();  // clear the cache
    // Obey robots.txt, requests per second to one host, user agent.
    void CheckBox5Click();
    void Edit10Change();
    void ComboBox9Change();
    void ComboBox10Change();  // default encoding

    // TSearchView: the search session's events, shown in the window's widgets.
    void SearchReset() override;
    void HistoriesChanged(const std::vector<std::string>& sites,
                          const std::vector<std::string>& queries) override;
    bool AskUseCache(const TCrawlRecord& crawl) override;
    void SearchStarted(TSearchKind kind) override;
    // Adds the page to the results list, checked, at its sorted place.
    void PageFound(const std::string& address) override;
    void CrawlProgress(int inQueue, int downloading, int toAnalyze, int done, int retries,
                       int errors) override;
    void CacheSearchProgress(std::size_t lineNumber, std::size_t lineCount) override;
    // Appends the line to the message list; lines are never removed.
    void Message(const std::string& line) override;
    // Appends the failure's line (FetchFailureLine) to the message list.
    void FetchFailed(const std::string& url, unsigned code, const std::string& reason) override;
    void StatusChanged(const std::string& text) override;
    // Marks the box that holds the refused query (a red tint in the theme's colours): the query
    // box, or for one of the more queries the box of more queries, with that line selected from
    // offset on; says why on the status line and in the box's tooltip; the results stay. The mark
    // goes when a query or a search option on the panel changes, or a search starts.
    void QueryRefused(const std::string& message, int offset) override;
    void Stopping() override;
    void CloseNow() override;
    void SearchFinished() override;

    // Opens an address or file with the desktop's handler; returns whether that worked. Set to
    // QDesktopServices::openUrl; only http and https addresses, files inside the cache
    // directory and the help pages are handed to it.
    std::function<bool(const QUrl&)> OpenWithDesktop;
    // Asks for the folder to hold the cache; an empty text for cancel. Set to the folder picker.
    std::function<QString(const QString& title)> ChooseFolder;
    // Tells the desktop that something happened while the window is hidden. Set to the tray
    // icon's message.
    std::function<void(const QString& title, const QString& text)> Notify;

    // What the window is bound to.
    TSearchSession& Session() { return *SearchSession; }
    THttpScan& HttpScan2() { return *Crawler; }
    TSettingsStore& Settings() { return *SettingsStore; }
    TTrayAnimation& TrayAnimation() { return *Animation; }
    QSystemTrayIcon& TrayIcon1() { return *TrayIcon; }
    // The address of result entry index, as the search listed it.
    std::string EntryText(int index) const;
    // The height of the results pane when it opens: as the user last dragged it.
    int ResultsPaneHeight() const { return PaneHeight; }

  protected:
    void closeEvent(QCloseEvent* event) override;  // FormClose
    void changeEvent(QEvent* event) override;

  private:
    // Runs handler; a failure that escapes it is written to errors.log and otherwise ignored.
    void Handle(const std::function<void()>& handler) noexcept;

    void BuildControls();
    QWidget* BuildSearchPanel();
    QWidget* BuildResultsTab();
    QWidget* BuildMessagesTab();
    QWidget* BuildSettingsTab();
    void BuildTrayIcon();
    void BindControls();
    void BindResultsView();
    void BindSettingsPage();

    // Sets the translatable properties the language gives values for.
    void ApplyWindowTexts(const std::vector<TWindowText>& texts);
    // Puts language entry index of ComboBox6 in force (entry 0 first, so a file language starts
    // from the built-in texts), without enabling save and discard.
    void ApplyLanguageEntry(int index);
    // Shows the values of the settings store in the option controls, no handler running.
    void ShowSettings();
    void OptionChanged(TSettingsOption option);
    void UpdateSaveButtons();

    void HideResultsPane();
    void ShowResultsPage(const QString& file);
    std::string CacheSetting() const;
    // The language constant name in the language in force.
    static std::string ConstantText(std::string_view name);
    std::string Text(const char* name) const { return ConstantText(name); }
    // The status line's text, and a new one for it.
    std::string StatusText() const;
    void SetStatusText(const std::string& text);
    // Takes the mark of a refused query (QueryRefused) off its box; nothing when none has it.
    void UnmarkQueryBox();
    // The non-blank lines of Memo2, as typed, in their order; lines (when given) receives the
    // 0-based block number of each.
    std::vector<std::string> MoreQueries(std::vector<int>* lines = nullptr) const;
    // Shows the settings' default encoding in ComboBox10, offering it beside OfferedEncodings().
    void ShowDefaultEncoding(const std::string& encoding);

    TQtDispatcher Dispatcher;
    std::unique_ptr<THttpScan> Crawler;
    std::unique_ptr<TSettingsStore> SettingsStore;
    std::unique_ptr<TSearchSession> SearchSession;
    std::unique_ptr<TTrayAnimation> Animation;
    bool Loading = false;
    // The search's progress reports on their way to the progress panel, ten a second at most; a
    // report held back is drawn by ProgressTimer (single-shot) when it falls due.
    TPacedProgress PacedProgress;
    QTimer* ProgressTimer = nullptr;
    // Shows report now, or leaves it to ProgressTimer when the pace holds it back.
    void OfferProgress(const TProgressReport& report);
    // ProgressTimer fired: draws the held report when it is due, else waits for it again.
    void DrawDueProgress();
    // Tells the user which setting no request may carry (HEAD_CONTROL) and returns true, when one
    // holds a control character and no search runs.
    bool RefuseSettingsUnfitForRequestHead();
    // The query box (or Memo2, MarkedBox) carries the mark of a refused query; MarkedPalette is
    // its palette before.
    bool QueryMarked = false;
    QWidget* MarkedBox = nullptr;
    QPalette MarkedPalette;
    // The queries of the last search asked for, and the Memo2 block of each of its more queries.
    TQuerySet AskedQueries;
    std::vector<int> MoreQueryLines;

    // Results list actions.
    // An entry BitBtn6Click removed: the row it held, its address and mark.
    struct TRemovedEntry {
        int Row = 0;
        std::string Address;
        bool Marked = false;
    };
    void BindResultsActions();
    // Inserts an entry, marked or not, at row; a negative row is its sorted place: ignoring case,
    // after the entries equal to it.
    void InsertEntry(int row, const std::string& address, bool marked);
    // The cached copy of entry row, when the cache holds it inside the cache directory; empty
    // otherwise.
    std::string CachedCopyOf(int row) const;
    // Ascending by row; empty when there is nothing to undo.
    std::vector<TRemovedEntry> RemovedByKeep;
    bool FoundSinceKeep = false;  // pages were found after the keep: the rows hold no longer
    bool RestoringEntries = false;
    bool BuildingResultsPage = false;
    class QAction* UndoKeepAction = nullptr;
    class QAction* CopyAction = nullptr;
    class QAction* SelectAllAction = nullptr;

    // Desktop integration.
    // What the status line says, kept in parts so that a language change can say it again.
    struct TStatusParts {
        std::string Lead;       // a text of the session's (a failure, a refusal), as told
        bool Working = false;   // a search runs or ran since the lead: "working" is said
        bool Stopping = false;  // the stop was asked for
        bool Ended = false;     // the search has ended
    };
    // Composes Status in the language in force and shows it on the status line.
    void ShowStatus();
    // Whether the search that ended last was stopped, not run to its end.
    bool Stopped() const;
    // Shows the pages found and the time the search took on Label21 and the tray's tooltip.
    void ShowFoundCount();
    // Puts the texts that do not come from the language's window texts in the language in force:
    // Qt's own texts, the status line, the tray menu, the results page on show.
    void LanguageChanged();
    void BuildTrayMenu();
    // The window's size, place and results splitter from the [Window] section of file (the
    // settings file); without a stored geometry the first size FitToScreen chose stays.
    void RestoreWindowGeometry(const TIniFile& file);
    void SaveWindowGeometry() const;
    TStatusParts Status;
    int FoundCount = 0;
    QElapsedTimer SearchClock;
    qint64 SearchMilliseconds = -1;  // the time the last search took; -1 before any
    QTimer* ClockTimer = nullptr;
    QMessageBox* CloseQuestion = nullptr;  // the close question while it is open
    std::unique_ptr<QTranslator> QtTranslator;
    QString TrayHint;  // the tray icon's hint in the language in force
    int PaneHeight = 100;

  public:
    // The controls, named as the window names them.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QFrame* Panel1 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel5 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label21 = nullptr;  // beside Label15: the pages found and the time taken
    QComboBox* ComboBox7 = nullptr;
    QComboBox* ComboBox8 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox6 = nullptr;  // match case (stored)
    QCheckBox* CheckBox7 = nullptr;  // whole words (stored)
    QCheckBox* CheckBox8 = nullptr;  // list the pages without the query (not stored)
    // More queries, one per line; a page is listed when any query matches in it.
    QPlainTextEdit* Memo2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn7 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn10 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusLine = nullptr;
    QToolButton* SpeedButton4 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QListWidget* CheckListBox2 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTextBrowser* CppWebBrowser1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    TRadioGroup* RadioGroup2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QComboBox* ComboBox9 = nullptr;
    QComboBox* ComboBox10 = nullptr;  // default encoding, offering OfferedEncodings()
    QCheckBox* CheckBox5 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QComboBox* ComboBox5 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton* BitBtn8 = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QComboBox* ComboBox6 = nullptr;

  private:
    QSystemTrayIcon* TrayIcon = nullptr;

  private:
    // Theme and layout.
    // Colours every control that has colours of its own from the window's palette: the tinted
    // boxes of the settings page, the cache folder box, the message list, the results list's
    // legend and the results page pane. Runs again whenever the palette or the style changes.
    void ApplyTheme();
    // Gives the results page pane text and link colours that read on the background the page
    // itself sets (the pane's Base when it sets none).
    void FitResultsPaneColours();
    // Gives the legend of the results list its texts in the language in force.
    void ApplyLegendTexts();
    // Sizes the window to its first size or the screen's available area, whichever is smaller,
    // and places it, title bar included, inside that area.
    void FitToScreen();
    // A control tinted by ApplyTheme and the pastel (meant for a white Base) it is tinted toward.
    struct TTintedBox {
        QWidget* Box;
        QColor LightTint;
    };
    std::vector<TTintedBox> TintedBoxes;
    // The legend under the results list: one label per kind of entry, in the kind's colour.
    QWidget* Legend = nullptr;
    std::vector<QLabel*> LegendLabels;
};
