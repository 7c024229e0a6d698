// The results view of the main window: the found pages, their colours and marks, and the
// results page of the selected one.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "search/base/Base.h"
#include "search/cache/Cache.h"
#include "search/lang/Languages.h"
#include "window/Mainu.h"
#include "window/ResultsActions.h"
#include "window/ResultsExport.h"
#include "window/TextConversion.h"
#include "window/ThemeColours.h"

namespace {

// Width of the splitter handle while the results pane is shown; it is also taken off the splitter
// height when the pane's first height is worked out.
constexpr int SplitterHeight = 8;

// Only a valid address with the http or https scheme counts, so file and other links from the
// results page or the list are never handed to the desktop.
bool IsWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// True when file lies inside folder, both resolved to their real paths.
bool LiesInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    // The error_code overloads keep a failed resolution from throwing; any failure counts as
    // outside. For folder /c, the file /c/a/b gives "a/b" and lies inside, /d/x gives "../d/x" and
    // lies outside, and a file equal to the folder gives "." and counts as inside.
    std::error_code error;
    const auto realFile = std::filesystem::weakly_canonical(file, error);
    if (error) {
        return false;
    }
    const auto realFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return false;
    }
    const auto relative = realFile.lexically_relative(realFolder);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

// The address comes from the bytes kept under Qt::UserRole, not from the shown text; an index with
// no item gives an empty string.
std::string TMainForm::EntryText(int index) const {
    const QListWidgetItem* item = CheckListBox2->item(index);
    return item != nullptr ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

// Reads the current settings, so an unsaved change of the cache folder already applies here.
std::string TMainForm::CacheSetting() const {
    return SettingsStore->Current().CashDirectory;
}

void TMainForm::BindResultsView() {
    // Each handler runs through Handle. A row of -1 (no entry current) also arrives here, and
    // CheckListBox2Click then hides the pane.
    connect(CheckListBox2, &QListWidget::currentRowChanged, this, [this] {
        Handle([this] {
            // An entry made current with nothing selected (the keyboard focus entering the list
            // picks one) is selected too, so the page shown is never one the list does not mark.
            QListWidgetItem* current = CheckListBox2->currentItem();
            if (current != nullptr && CheckListBox2->selectedItems().isEmpty()) {
                current->setSelected(true);
            }
            CheckListBox2Click();
        });
    });
    connect(CheckListBox2, &QListWidget::itemDoubleClicked, this,
            [this] { Handle([this] { CheckListBox2DblClick(); }); });
    connect(CheckListBox2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Handle([this, at] { CheckListBox2Menu(at); }); });
    connect(SpeedButton5, &QToolButton::clicked, this,
            [this] { Handle([this] { SpeedButton5Click(); }); });
    connect(SpeedButton4, &QToolButton::clicked, this,
            [this] { Handle([this] { SpeedButton4Click(); }); });
    connect(SpeedButton6, &QToolButton::clicked, this,
            [this] { Handle([this] { SpeedButton6Click(); }); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { Handle([this] { BitBtn6Click(); }); });
    // Links of the results page leave for the desktop's browser; only web addresses do.
    connect(CppWebBrowser1, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (IsWebAddress(url)) {
            OpenWithDesktop(url);
        }
    });
    // The copy, select-all and undo actions and the keep bookkeeping hang on the same list.
    BindResultsActions();
}

void TMainForm::BindResultsActions() {
    // Export asks for its file through this member, with chosenFilter passed in as the preset
    // filter and read back as the one the user picked.
    ChooseExportFile = [this](const QString& title, const QString& filters, QString* chosenFilter) {
        return QFileDialog::getSaveFileName(this, title, QString(), filters, chosenFilter);
    };
    // Several entries at once for copying; the current entry still drives the results pane.
    CheckListBox2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A press where no entry lies leaves no entry current, so no entry's hits are shown for it.
    new TEmptySpacePress(*CheckListBox2, [this] {
        CheckListBox2->clearSelection();
        CheckListBox2->setCurrentRow(-1);
    });
    // Each action belongs to the list and has a widget shortcut, so its key works only while the
    // list has the focus; its handler runs through Handle like the other events.
    const auto listAction = [this](QKeySequence::StandardKey key,
                                   const std::function<void()>& handler) {
        auto* action = new QAction(CheckListBox2);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { Handle(handler); });
        CheckListBox2->addAction(action);
        return action;
    };
    UndoKeepAction = listAction(QKeySequence::Undo, [this] { CheckListBox2Undo(); });
    // Nothing can be undone until a keep has removed entries.
    UndoKeepAction->setEnabled(false);
    CopyAction = listAction(QKeySequence::Copy, [this] { CheckListBox2Copy(); });
    SelectAllAction = listAction(QKeySequence::SelectAll, [this] { CheckListBox2->selectAll(); });
    QAbstractItemModel* model = CheckListBox2->model();
    // Rows added while removed entries are held, other than by the undo itself, are new finds;
    // undo then places the entries by sorted position instead of by their old rows.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!RestoringEntries && !RemovedByKeep.empty()) {
            FoundSinceKeep = true;
        }
    });
    // A reset of the list's model leaves the stored rows meaningless, so the entries removed by a
    // keep are dropped and undo is disabled.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        RemovedByKeep.clear();
        UndoKeepAction->setEnabled(false);
    });
}

// Paints one row: its colour follows the kind of entry judged against the start path and host,
// over the highlight or base colour of the list's active or inactive palette. The text sits 1
// pixel in from the left and its baseline 1 pixel plus the font ascent below the top.
void TMainForm::CheckListBox1DrawItem(QPainter& canvas, const QRect& rect, int index,
                                      bool selected) {
    const std::string text = EntryText(index);
    const TEntryKind kind =
        EntryKindOf(text, SearchSession->StartPath(), SearchSession->StartHost());
    const QPalette& palette = CheckListBox2->palette();
    const QPalette::ColorGroup group =
        CheckListBox2->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    const QColor background = palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    canvas.fillRect(rect, background);
    canvas.setPen(EntryTextColour(kind, background));
    const QFontMetrics metrics(canvas.font());
    canvas.drawText(QPoint(rect.left() + 1, rect.top() + 1 + metrics.ascent()),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// A handle width of 0 marks the pane as hidden; ShowResultsPage tests it to decide whether to size
// the pane again.
void TMainForm::HideResultsPane() {
    Splitter1->setHandleWidth(0);
    const int total = Splitter1->height();
    Splitter1->setSizes({total, 0});
}

// The page is written to the same file while the cache folder stays the same, so an unchanged
// source is reloaded to show the new content.
void TMainForm::ShowResultsPage(const QString& file) {
    const QUrl url = QUrl::fromLocalFile(file);
    if (CppWebBrowser1->source() == url) {
        CppWebBrowser1->reload();
    } else {
        CppWebBrowser1->setSource(url);
    }
    // The pane opens at its first height; later pages keep what the user dragged.
    if (Splitter1->handleWidth() == 0) {
        Splitter1->setHandleWidth(SplitterHeight);
        const int total = Splitter1->height();
        // With a splitter 600 high and PaneHeight 250, the pane gets 250 and the list 342; with a
        // splitter 100 high, the pane gets 92 and the list 0.
        const int height = std::min(PaneHeight, std::max(0, total - SplitterHeight));
        Splitter1->setSizes({std::max(0, total - height - SplitterHeight), height});
    }
}

void TMainForm::CheckListBox2Click() {
    const int row = CheckListBox2->currentRow();
    TPageMatcher& matcher = SearchSession->Matcher();
    // With no valid pattern there is nothing to mark, and with no current row there is no page, so
    // the pane is hidden.
    if (!matcher.PatternValid() || row < 0) {
        HideResultsPane();
        return;
    }
    // No second page while this one is built. The list stays enabled: disabling it would hand
    // the keyboard focus to the results pane.
    if (BuildingResultsPage) {
        return;
    }
    BuildingResultsPage = true;
    // The guard clears BuildingResultsPage on every way out, including the early returns below and
    // an exception from the builders.
    struct TBuilt {
        bool& Building;
        ~TBuilt() { Building = false; }
    } built{BuildingResultsPage};

    const std::string text = EntryText(row);
    // A page with no cached copy has nothing to show.
    const auto cached = ReadCachedPage(SearchSession->CacheDirPrefix(), text);
    if (!cached) {
        HideResultsPane();
        return;
    }
    TResultsPageOptions options;
    options.WordsBefore = WordsBeforeCount(SettingsStore->Current());
    options.WordsAfter = WordsAfterCount(SettingsStore->Current());
    options.StripTags = matcher.StripTagsForSearch;
    // A page listed for having no hit gets a results page that says so.
    options.Without = SearchSession->ListsPagesWithout();
    // The page is decoded by the charset it was received with, as the search decoded it.
    const std::string contentType = CachedContentType(SearchSession->CacheDirPrefix(), text);
    // Lines the builder reports go to the window's message output.
    const auto page = BuildResultsPage(text, *cached, contentType, matcher, options, ConstantText,
                                       [this](const std::string& line) { Message(line); });
    const std::string cacheDirectory = CacheDirectory(CacheSetting());
    // A page that could not be built or written leaves the pane hidden rather than showing an old
    // one.
    if (!page || !WriteResultsPage(cacheDirectory, *page)) {
        HideResultsPane();
        return;
    }
    ShowResultsPage(QString::fromStdString(ResultsPagePathOf(cacheDirectory)));
}

// Only a web address is opened; other entries do nothing on a double click.
void TMainForm::CheckListBox2DblClick() {
    const int row = CheckListBox2->currentRow();
    if (row < 0) {
        return;
    }
    const QUrl address(QString::fromStdString(EntryText(row)));
    if (IsWebAddress(address)) {
        OpenWithDesktop(address);
    }
}

// Gives the path of the cached copy of an entry, or empty when the row is out of range, there is
// no cache prefix, the file does not exist, or it resolves outside the cache folder.
std::string TMainForm::CachedCopyOf(int row) const {
    if (row < 0 || row >= CheckListBox2->count() || SearchSession->CacheDirPrefix().empty()) {
        return {};
    }
    const std::string file = CachedFileOf(SearchSession->CacheDirPrefix(), EntryText(row), false);
    if (!QFileInfo::exists(QString::fromStdString(file)) ||
        !LiesInside(file, SearchSession->CacheDirPrefix())) {
        return {};
    }
    return file;
}

void TMainForm::CheckListBox2ContextPopup() {
    // Opens the current entry's cached copy with the desktop; nothing happens when CachedCopyOf
    // finds none.
    const std::string file = CachedCopyOf(CheckListBox2->currentRow());
    if (!file.empty()) {
        OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(file)));
    }
}

void TMainForm::CheckListBox2Menu(const QPoint& at) {
    const int row = CheckListBox2->currentRow();
    // The menu deletes itself when closed. Which items are enabled is judged from the row current
    // when the menu opens; each handler reads the current row again when it runs.
    auto* menu = new QMenu(CheckListBox2);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* name, bool enabled, const std::function<void()>& handler) {
        QAction* action =
            menu->addAction(ToQString(Text(name)), this, [this, handler] { Handle(handler); });
        action->setObjectName(QString::fromLatin1(name));
        action->setEnabled(enabled);
        return action;
    };
    add("MENU_OPEN", row >= 0, [this] { CheckListBox2DblClick(); });
    add("MENU_OPEN_CACHED", !CachedCopyOf(row).empty(), [this] { CheckListBox2ContextPopup(); });
    menu->addSeparator();
    add("MENU_COPY", row >= 0 || !CheckListBox2->selectedItems().isEmpty(), [this] {
        CheckListBox2Copy();
    })->setShortcut(CopyAction->shortcut());
    add("MENU_SELECT_ALL", CheckListBox2->count() > 0, [this] {
        CheckListBox2->selectAll();
    })->setShortcut(SelectAllAction->shortcut());
    menu->addSeparator();
    add("MENU_EXPORT", CheckListBox2->count() > 0, [this] { CheckListBox2Export(); });
    add("MENU_UNDO_KEEP", CanUndoKeep(), [this] {
        CheckListBox2Undo();
    })->setShortcut(UndoKeepAction->shortcut());
    // The point arrives in viewport coordinates and is mapped to the screen for the popup.
    menu->popup(CheckListBox2->viewport()->mapToGlobal(at));
}

// Selected entries are copied in list order, one per line; with none selected, the current entry
// is copied alone, and with neither, the clipboard is left as it was.
void TMainForm::CheckListBox2Copy() {
    QStringList addresses;
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        if (CheckListBox2->item(i)->isSelected()) {
            addresses.append(ToQString(EntryText(i)));
        }
    }
    if (addresses.isEmpty() && CheckListBox2->currentRow() >= 0) {
        addresses.append(ToQString(EntryText(CheckListBox2->currentRow())));
    }
    if (!addresses.isEmpty()) {
        QApplication::clipboard()->setText(addresses.join(QLatin1Char('\n')));
    }
}

// Marks every entry.
void TMainForm::SpeedButton5Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        CheckListBox2->item(i)->setCheckState(Qt::Checked);
    }
}

// Unmarks every entry.
void TMainForm::SpeedButton4Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        CheckListBox2->item(i)->setCheckState(Qt::Unchecked);
    }
}

// Turns each mark the other way.
void TMainForm::SpeedButton6Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        QListWidgetItem* item = CheckListBox2->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// A keep removes every unmarked entry and holds the removed ones for CheckListBox2Undo; a new keep
// replaces what an earlier keep held.
void TMainForm::BitBtn6Click() {
    const QListWidgetItem* current = CheckListBox2->currentItem();
    const bool currentStays = current != nullptr && current->checkState() == Qt::Checked;
    std::vector<TRemovedEntry> removed;
    {
        // The list moves its current row off a removed entry; that is no choice of the user's
        // and shows no page.
        const QSignalBlocker quiet(CheckListBox2);
        // From the last entry to the first, so the indices still to visit stay valid.
        for (int i = CheckListBox2->count() - 1; i >= 0; --i) {
            if (CheckListBox2->item(i)->checkState() != Qt::Checked) {
                // Removed entries were unmarked, so they come back unmarked.
                removed.push_back({i, EntryText(i), false});
                delete CheckListBox2->takeItem(i);
            }
        }
    }
    // Reversed into ascending row order, which the undo relies on.
    std::reverse(removed.begin(), removed.end());
    RemovedByKeep = std::move(removed);
    // The rows just stored match the list as it now stands.
    FoundSinceKeep = false;
    UndoKeepAction->setEnabled(CanUndoKeep());
    if (!currentStays) {
        CheckListBox2->clearSelection();
        CheckListBox2->setCurrentRow(-1);
        // The row number may be the same as before the keep, so no change is told: say it here.
        CheckListBox2Click();
    }
}

// A negative row asks for the sorted place. The search finds the first entry greater than the
// address: for "a", "B", "c" and the address "b", middle 1 ("B") compares equal and moves low to
// 2, middle 2 ("c") is greater, so the entry goes in at row 2.
void TMainForm::InsertEntry(int row, const std::string& address, bool marked) {
    if (row < 0) {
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
        row = low;
    }
    auto* item = new QListWidgetItem(ToQString(address));
    item->setData(Qt::UserRole, QByteArray::fromStdString(address));
    // The entry can be selected and marked but not edited.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    // A row past the end appends the entry.
    CheckListBox2->insertItem(std::min(row, CheckListBox2->count()), item);
}

void TMainForm::CheckListBox2Undo() {
    if (RemovedByKeep.empty()) {
        return;
    }
    // The held entries are taken and the member emptied before any insert, so a second undo finds
    // nothing to restore; clear leaves the moved-from vector empty.
    const std::vector<TRemovedEntry> removed = std::move(RemovedByKeep);
    RemovedByKeep.clear();
    UndoKeepAction->setEnabled(false);
    // RestoringEntries keeps the rowsInserted handler from taking these inserts for new finds, and
    // the guard clears it on every way out.
    RestoringEntries = true;
    struct TRestored {
        bool& Restoring;
        ~TRestored() { Restoring = false; }
    } restored{RestoringEntries};
    // Ascending, so each row is counted among the entries already back.
    for (const TRemovedEntry& entry : removed) {
        // Once new entries have been found, the old rows no longer line up, so each entry goes to
        // its sorted place instead.
        InsertEntry(FoundSinceKeep ? -1 : entry.Row, entry.Address, entry.Marked);
    }
}

void TMainForm::CheckListBox2Export() {
    const TExportFormat formats[] = {TExportFormat::Html, TExportFormat::Json, TExportFormat::Csv};
    const QString filters[] = {
        ToQString(Text("EXPORT_HTML")) + QStringLiteral(" (*.html *.htm)"),
        ToQString(Text("EXPORT_JSON")) + QStringLiteral(" (*.json)"),
        ToQString(Text("EXPORT_CSV")) + QStringLiteral(" (*.csv)"),
    };
    // HTML is the preset filter.
    QString chosenFilter = filters[0];
    QString path = ChooseExportFile(
        ToQString(Text("EXPORT_CAPT")),
        QStringList(std::begin(filters), std::end(filters)).join(QStringLiteral(";;")),
        &chosenFilter);
    if (path.isEmpty()) {
        return;
    }
    // The file's extension decides the format first; failing that, the chosen filter does, and
    // HTML when it matches none. A name such as "results" without a suffix, saved with the JSON
    // filter, gets ExtensionOf(Json) appended.
    std::optional<TExportFormat> format = ExportFormatOfName(path);
    if (!format) {
        const auto chosen = std::find(std::begin(filters), std::end(filters), chosenFilter);
        format = chosen != std::end(filters) ? formats[chosen - std::begin(filters)]
                                             : TExportFormat::Html;
        if (QFileInfo(path).suffix().isEmpty()) {
            path += QLatin1Char('.') + ExtensionOf(*format);
        }
    }

    TPageMatcher& matcher = SearchSession->Matcher();
    const std::string& cacheDirPrefix = SearchSession->CacheDirPrefix();
    const int wordsBefore = WordsBeforeCount(SettingsStore->Current());
    const int wordsAfter = WordsAfterCount(SettingsStore->Current());
    const auto appendMessage = [this](const std::string& line) { Message(line); };
    std::vector<TExportedPage> pages;
    // Every entry is exported with its mark; hits are gathered only for entries whose cached copy
    // can be read.
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        TExportedPage page;
        page.Address = EntryText(i);
        page.Marked = CheckListBox2->item(i)->checkState() == Qt::Checked;
        // A page listed for holding no query has no hits to export.
        if (!SearchSession->ListsPagesWithout() && matcher.PatternValid()) {
            if (const auto cached = ReadCachedPage(cacheDirPrefix, page.Address)) {
                page.Hits =
                    PageHitsOf(*cached, CachedContentType(cacheDirPrefix, page.Address), matcher,
                               wordsBefore, wordsAfter, ConstantText, appendMessage, page.Address);
            }
        }
        pages.push_back(std::move(page));
    }
    const std::vector<std::string>& queries = matcher.Queries().Queries;
    std::string content;
    switch (*format) {
        case TExportFormat::Html:
            content = HtmlExportOf(pages, "Sitewend", queries);
            break;
        case TExportFormat::Json:
            content = JsonExportOf(pages, queries);
            break;
        case TExportFormat::Csv:
            content = CsvExportOf(pages, queries);
            break;
    }
    // errno is cleared first so that a value left from earlier calls is not reported; the system's
    // reason is added only when the failed write set errno.
    errno = 0;
    if (WriteFileAtomically(ToStdString(path), content)) {
        return;
    }
    const int error = errno;
    QString reason = ToQString(Text("EXPORT_ERROR")) + path;
    if (error != 0) {
        reason += QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(error));
    }
    QMessageBox::warning(this, ToQString(Text("EXPORT_CAPT")), reason);
}
