// The results view of the main window: the found pages, their colours and marks, and the
// results page of the selected one.

#include <QFileInfo>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <filesystem>

#include "search/cache/Cache.h"
#include "search/lang/Languages.h"
#include "window/Mainu.h"

namespace {

constexpr int BrowserHeight = 100;
constexpr int SplitterHeight = 8;

QColor ColourOf(const TRgb& rgb) {
    return {rgb.R, rgb.G, rgb.B};
}

bool IsWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// True when file lies inside folder, both resolved to their real paths.
bool LiesInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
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

std::string TMainForm::EntryText(int index) const {
    const QListWidgetItem* item = CheckListBox2->item(index);
    return item != nullptr ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

std::string TMainForm::CacheSetting() const {
    return SettingsStore->Current().CashDirectory;
}

void TMainForm::BindResultsView() {
    connect(CheckListBox2, &QListWidget::currentRowChanged, this,
            [this] { Handle([this] { CheckListBox2Click(); }); });
    connect(CheckListBox2, &QListWidget::itemDoubleClicked, this,
            [this] { Handle([this] { CheckListBox2DblClick(); }); });
    connect(CheckListBox2, &QWidget::customContextMenuRequested, this,
            [this] { Handle([this] { CheckListBox2ContextPopup(); }); });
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
}

void TMainForm::CheckListBox1DrawItem(QPainter& canvas, const QRect& rect, int index,
                                      bool selected) {
    const std::string text = EntryText(index);
    const TEntryColours colours = EntryColoursOf(
        EntryKindOf(text, SearchSession->StartPath(), SearchSession->StartHost()), selected);
    canvas.fillRect(rect, ColourOf(colours.Background));
    canvas.setPen(ColourOf(colours.Text));
    const QFontMetrics metrics(canvas.font());
    canvas.drawText(QPoint(rect.left() + 1, rect.top() + 1 + metrics.ascent()),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void TMainForm::HideResultsPane() {
    Splitter1->setHandleWidth(0);
    const int total = Splitter1->height();
    Splitter1->setSizes({total, 0});
}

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
        Splitter1->setSizes({std::max(0, total - BrowserHeight - SplitterHeight), BrowserHeight});
    }
}

void TMainForm::CheckListBox2Click() {
    const int row = CheckListBox2->currentRow();
    TPageMatcher& matcher = SearchSession->Matcher();
    if (!matcher.PatternValid() || row < 0) {
        HideResultsPane();
        return;
    }
    // No second selection while this one is built.
    CheckListBox2->setEnabled(false);
    struct TEnableAgain {
        QListWidget* List;
        ~TEnableAgain() { List->setEnabled(true); }
    } enableAgain{CheckListBox2};

    const std::string text = EntryText(row);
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
    const auto page = BuildResultsPage(text, *cached, contentType, matcher, options, ConstantText,
                                       [this](const std::string& line) { Message(line); });
    const std::string cacheDirectory = CacheDirectory(CacheSetting());
    if (!page || !WriteResultsPage(cacheDirectory, *page)) {
        HideResultsPane();
        return;
    }
    ShowResultsPage(QString::fromStdString(ResultsPagePathOf(cacheDirectory)));
}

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

void TMainForm::CheckListBox2ContextPopup() {
    const int row = CheckListBox2->currentRow();
    if (row < 0) {
        return;
    }
    const std::string file = CachedFileOf(SearchSession->CacheDirPrefix(), EntryText(row), false);
    if (SearchSession->CacheDirPrefix().empty() ||
        !QFileInfo::exists(QString::fromStdString(file)) ||
        !LiesInside(file, SearchSession->CacheDirPrefix())) {
        return;
    }
    OpenWithDesktop(QUrl::fromLocalFile(QString::fromStdString(file)));
}

void TMainForm::SpeedButton5Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        CheckListBox2->item(i)->setCheckState(Qt::Checked);
    }
}

void TMainForm::SpeedButton4Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        CheckListBox2->item(i)->setCheckState(Qt::Unchecked);
    }
}

void TMainForm::SpeedButton6Click() {
    for (int i = 0; i < CheckListBox2->count(); ++i) {
        QListWidgetItem* item = CheckListBox2->item(i);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void TMainForm::BitBtn6Click() {
    // From the last entry to the first, so the indices still to visit stay valid.
    for (int i = CheckListBox2->count() - 1; i >= 0; --i) {
        if (CheckListBox2->item(i)->checkState() != Qt::Checked) {
            delete CheckListBox2->takeItem(i);
        }
    }
}
