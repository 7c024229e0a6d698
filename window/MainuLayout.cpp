// The controls of the main window and their places.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "window/CheckListDelegate.h"
#include "window/ComboItems.h"
#include "window/Mainu.h"
#include "window/Pictures.h"
#include "window/RadioGroup.h"
#include "window/TextConversion.h"
#include "window/ThemeColours.h"
#include "window/WindowFonts.h"

namespace {

// Setting the object name and handing back the same pointer, still typed as T, lets each control
// be created, named and stored in one expression.
template <class T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Panel1 is given 83 here, but BuildSearchPanel later replaces that with its layout's own height;
// Panel3 keeps 34.
QFrame* LoweredPanel(const char* name, int height) {
    auto* panel = Named(new QFrame, name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setFixedHeight(height);
    return panel;
}

QPushButton* PictureButton(const char* name, TPicture picture) {
    auto* button = Named(new QPushButton, name);
    button->setIcon(PictureIcon(picture));
    return button;
}

// With autoRaise the button draws no frame until the pointer is over it, and its size is fixed at
// 22 by 20 whatever its icon.
QToolButton* SpeedButton(const char* name, TPicture picture) {
    auto* button = Named(new QToolButton, name);
    button->setIcon(PictureIcon(picture));
    button->setAutoRaise(true);
    button->setFixedSize(22, 20);
    return button;
}

// An editable box offering items, which accepts any typed text and keeps it as typed: items
// are offered in a popup, and Enter adds none (the histories are the session's).
QComboBox* EditBox(const char* name, const QString& text) {
    auto* box = Named(new QComboBox, name);
    box->setEditable(true);
    // NoInsert keeps the item list as SetComboItems or the caller left it, however often the user
    // presses Enter.
    box->setInsertPolicy(QComboBox::NoInsert);
    OfferItemsAsPopup(box);
    box->setEditText(text);
    return box;
}

// The widget's own palette is copied first, so only the one role changes and every other role
// keeps what the widget already had.
void SetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// The settings page inside its scroll area: never laid out smaller than its size hint, so that
// a low window scrolls the page instead of squeezing its controls.
class TFullSizePage final : public QWidget {
  public:
    // The scroll area, with widgetResizable set, sizes the page to its viewport but never below
    // this hint, so a viewport lower than the full page makes the area scroll.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// The kinds of result entries, in the order of the legend's labels.
constexpr TEntryKind LegendKinds[] = {TEntryKind::UnderStartPath, TEntryKind::OnStartHost,
                                      TEntryKind::Elsewhere};
// LegendKinds, these keys and the three labels made in BuildResultsTab are matched by index, and
// ApplyTheme and ApplyLegendTexts loop over LegendLabels.size(); the three must keep the same
// count and order.
constexpr const char* LegendTexts[] = {"LEGEND_UNDER_PATH", "LEGEND_ON_HOST", "LEGEND_ELSEWHERE"};

// The message list's tint on a white Base.
constexpr QColor MessagesTint(0xF3, 0xEC, 0xE9);

// The window's first size, when the screen has room for it.
constexpr QSize FirstSize(668, 612);
// Room left around the window for the frame and title bar, unknown before it is first shown.
constexpr QSize FrameAllowance(16, 40);

}  // namespace

// The setup order matters: BuildMessagesTab sets TabSheet4 before it is looked up to hide its tab,
// every control ApplyTheme tints exists before FollowPalette is handed that callback, and
// FitToScreen comes after setMinimumSize because it expands to it.
void TMainForm::BuildControls() {
    setObjectName(QStringLiteral("MainForm"));
    setFont(WindowFont(QStringLiteral("MS Sans Serif"), 11));
    // Small enough for an 800x600 screen at a scale factor of 1.5.
    setMinimumSize(480, 270);

    // With no margins or spacing, the tabs, the progress panel and the search panel sit edge to
    // edge.
    auto* client = new QWidget;
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->setIconSize(QSize(24, 24));
    PageControl1->setDocumentMode(true);
    // The tabs get only their 24-pixel icons here; their texts start empty.
    PageControl1->addTab(BuildResultsTab(), PictureIcon(TPicture::SearchTab, 24), QString());
    PageControl1->addTab(BuildMessagesTab(), PictureIcon(TPicture::MessagesTab, 24), QString());
    PageControl1->addTab(BuildSettingsTab(), PictureIcon(TPicture::SettingsTab, 24), QString());
    // The messages appear with the first search.
    PageControl1->setTabVisible(PageControl1->indexOf(TabSheet4), false);
    // Only the tabs get a stretch factor, so all extra height goes to them, while the fixed-height
    // panels below stay the same size.
    column->addWidget(PageControl1, 1);

    // The progress panel holds two labels, one above the other, and starts hidden.
    Panel3 = LoweredPanel("Panel3", 34);
    auto* progress = new QVBoxLayout(Panel3);
    progress->setContentsMargins(4, 1, 4, 1);
    progress->setSpacing(0);
    Label12 = Named(new QLabel, "Label12");
    Label13 = Named(new QLabel, "Label13");
    progress->addWidget(Label12);
    progress->addWidget(Label13);
    Panel3->hide();
    column->addWidget(Panel3);

    column->addWidget(BuildSearchPanel());
    setCentralWidget(client);

    StatusBar1 = Named(new QStatusBar, "StatusBar1");
    StatusBar1->setFixedHeight(24);
    StatusLine = Named(new QLabel, "StatusLine");
    // Plain text, so the status line shows the text exactly as given and never reads it as rich
    // text.
    StatusLine->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(StatusLine, 1);
    setStatusBar(StatusBar1);

    // The tray icon must exist before anything sets its tooltip or menu: ShowFoundCount and
    // BuildTrayMenu both use it.
    BuildTrayIcon();
    FitToScreen();
    FollowPalette(this, [this] { ApplyTheme(); });
}

// Worked example: an available area of 1280x800 at (0,0) gives 668x612 after bounding to 1264x760,
// placed at ((1280-668-16)/2, (800-612-40)/2) = (298, 74). When the area is too small even for the
// minimum size, expandedTo wins, the offsets come out negative, and std::max pins the window to
// the area's top left corner.
void TMainForm::FitToScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, only the first size is applied, and the window's position is left
    // as it is.
    if (screen == nullptr) {
        resize(FirstSize);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = FirstSize.boundedTo(area.size() - FrameAllowance).expandedTo(minimumSize());
    resize(size);
    move(area.left() + std::max(0, (area.width() - size.width() - FrameAllowance.width()) / 2),
         area.top() + std::max(0, (area.height() - size.height() - FrameAllowance.height()) / 2));
}

void TMainForm::ApplyTheme() {
    // The window's palette follows the application's; the controls below set only the roles
    // they tint, so everything else still comes from the theme.
    const QPalette source = palette();
    const QColor base = source.color(QPalette::Base);
    const QColor text = source.color(QPalette::Text);
    // TintedBoxes is filled in BuildSettingsTab; each box's tint on a white Base is moved to match
    // the current Base and text colours.
    for (const TTintedBox& tinted : TintedBoxes) {
        SetColour(tinted.Box, QPalette::Base, TintOf(base, tinted.LightTint, text));
    }
    // The message list's style sheet, which sets its line height, would hide a palette's colours:
    // it carries them itself.
    ListBox1->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; }"
                                           " QListWidget::item { height: 14px; }")
                                .arg(TintOf(base, MessagesTint, text).name(), text.name()));
    // The cache folder cannot be typed in: it sits on the window's colour when text reads there.
    const QColor window = source.color(QPalette::Window);
    // Edit5 is read-only; it takes the window colour only when the theme's text meets the
    // ReadableContrast ratio on that colour, and otherwise keeps Base.
    SetColour(Edit5, QPalette::Base,
              ContrastRatio(window, text) >= ReadableContrast ? window : base);
    for (std::size_t i = 0; i < LegendLabels.size(); ++i) {
        // Each legend label takes the colour of its kind of entry, derived from the same Base the
        // list is drawn on.
        SetColour(LegendLabels[i], QPalette::Text, EntryTextColour(LegendKinds[i], base));
    }
    // The results pane depends on the page shown, so it is fitted on its own; the list's entries
    // are painted through the delegate by CheckListBox1DrawItem, so its viewport is repainted to
    // pick up the new colours.
    FitResultsPaneColours();
    CheckListBox2->viewport()->update();
}

// The pane's background is the page's own, when the page sets one, and otherwise the theme's Base;
// the theme's text and link colours are passed through ReadableOn against that background.
void TMainForm::FitResultsPaneColours() {
    const QPalette source = palette();
    QColor background = source.color(QPalette::Base);
    const QTextFrameFormat page = CppWebBrowser1->document()->rootFrame()->frameFormat();
    // A root frame without a background property still returns a brush, so both checks are needed
    // for a page without a background to keep the theme's Base.
    if (page.hasProperty(QTextFormat::BackgroundBrush) &&
        page.background().style() != Qt::NoBrush) {
        background = page.background().color();
    }
    QPalette pane = CppWebBrowser1->palette();
    pane.setColor(QPalette::Base, background);
    pane.setColor(QPalette::Text, ReadableOn(source.color(QPalette::Text), background));
    pane.setColor(QPalette::Link, ReadableOn(source.color(QPalette::Link), background));
    // This runs on each textChanged, so the palette and the style sheet are replaced only when
    // they actually differ, which avoids needless updates of the browser.
    if (pane != CppWebBrowser1->palette()) {
        CppWebBrowser1->setPalette(pane);
    }
    // Links take their colour when the page is read; the next page read gets this one.
    const QString links = QStringLiteral("a { color: %1; }").arg(pane.color(QPalette::Link).name());
    if (CppWebBrowser1->document()->defaultStyleSheet() != links) {
        CppWebBrowser1->document()->setDefaultStyleSheet(links);
    }
}

void TMainForm::ApplyLegendTexts() {
    for (std::size_t i = 0; i < LegendLabels.size(); ++i) {
        // The filled square before each text takes the label's Text colour set in ApplyTheme, so
        // it shows the colour of that kind of entry.
        LegendLabels[i]->setText(QStringLiteral("\u25A0 ") + ToQString(Text(LegendTexts[i])));
    }
}

// The grid has labels in row 0, the two edit boxes in row 1, Memo2 under ComboBox8 in row 2, the
// options column spanning rows 0 to 2 on the right, and the buttons across all three columns in
// row 3.
QWidget* TMainForm::BuildSearchPanel() {
    Panel1 = LoweredPanel("Panel1", 83);
    auto* rows = new QGridLayout(Panel1);
    rows->setContentsMargins(6, 3, 6, 4);
    rows->setHorizontalSpacing(6);
    rows->setVerticalSpacing(1);

    Label1 = Named(new QLabel, "Label1");
    ComboBox7 = EditBox("ComboBox7", QString());
    Label3 = Named(new QLabel, "Label3");
    ComboBox8 = EditBox("ComboBox8", QString());
    // ComboBox8 and Memo2 share the fixed width of 190 so they line up in their column, and column
    // 0 takes all the spare width.
    ComboBox8->setFixedWidth(190);
    Memo2 = Named(new QPlainTextEdit, "Memo2");
    Memo2->setFixedWidth(190);
    Memo2->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves focus out of the memo instead of typing a tab into the queries.
    Memo2->setTabChangesFocus(true);
    // Two lines of text inside the frame and the document's margins: as high as the column of
    // options beside it needs, so that the panel grows no higher; more lines scroll.
    const int margins =
        2 * (Memo2->frameWidth() + static_cast<int>(Memo2->document()->documentMargin()));
    // For example, a line spacing of 15, a frame width of 1 and a document margin of 4 give 2*15 +
    // 2*(1+4) = 40 pixels.
    Memo2->setFixedHeight(2 * Memo2->fontMetrics().lineSpacing() + margins);

    // How the queries are read, in one column beside them.
    auto* options = new QVBoxLayout;
    options->setSpacing(0);
    CheckBox2 = Named(new QCheckBox, "CheckBox2");
    CheckBox6 = Named(new QCheckBox, "CheckBox6");
    CheckBox7 = Named(new QCheckBox, "CheckBox7");
    CheckBox8 = Named(new QCheckBox, "CheckBox8");
    for (QCheckBox* box : {CheckBox2, CheckBox6, CheckBox7, CheckBox8}) {
        options->addWidget(box);
    }
    // The stretch keeps the check boxes at the top of their column when the rows are taller than
    // the boxes need.
    options->addStretch(1);

    rows->addWidget(Label1, 0, 0);
    rows->addWidget(Label3, 0, 1);
    rows->addWidget(ComboBox7, 1, 0);
    rows->addWidget(ComboBox8, 1, 1);
    rows->addWidget(Memo2, 2, 1);
    rows->addLayout(options, 0, 2, 3, 1);
    rows->setColumnStretch(0, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    BitBtn2 = PictureButton("BitBtn2", TPicture::Search);
    BitBtn2->setDefault(true);
    Label2 = Named(new QLabel, "Label2");
    ComboBox1 = EditBox("ComboBox1", QStringLiteral("3"));
    ComboBox1->setFixedWidth(52);
    BitBtn4 = PictureButton("BitBtn4", TPicture::Stop);
    // The stop button starts disabled; the tray menu's stop entry reads this enabled state
    // whenever the menu opens.
    BitBtn4->setEnabled(false);
    BitBtn7 = PictureButton("BitBtn7", TPicture::Help);
    BitBtn3 = PictureButton("BitBtn3", TPicture::Exit);
    BitBtn10 = PictureButton("BitBtn10", TPicture::About);
    buttons->addWidget(BitBtn2);
    buttons->addSpacing(10);
    buttons->addWidget(Label2);
    buttons->addWidget(ComboBox1);
    buttons->addSpacing(10);
    buttons->addWidget(BitBtn4);
    buttons->addStretch(1);
    buttons->addWidget(BitBtn7);
    buttons->addWidget(BitBtn3);
    buttons->addWidget(BitBtn10);
    rows->addLayout(buttons, 3, 0, 1, 3);
    // The fixed height comes from the layout's own size hint, replacing the 83 given by
    // LoweredPanel, so the panel is exactly as tall as its rows need.
    Panel1->setFixedHeight(rows->sizeHint().height());
    return Panel1;
}

// The results tab stacks a bar of marking buttons, a vertical splitter with the entry list above
// the page view, and the colour legend at the bottom.
QWidget* TMainForm::BuildResultsTab() {
    TabSheet2 = Named(new QWidget, "TabSheet2");
    auto* column = new QVBoxLayout(TabSheet2);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel5 = Named(new QFrame, "Panel5");
    Panel5->setFixedHeight(22);
    auto* bar = new QHBoxLayout(Panel5);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(2);
    Label15 = Named(new QLabel, "Label15");
    SpeedButton5 = SpeedButton("SpeedButton5", TPicture::MarkAll);
    SpeedButton4 = SpeedButton("SpeedButton4", TPicture::ClearAll);
    SpeedButton6 = SpeedButton("SpeedButton6", TPicture::Invert);
    BitBtn6 = PictureButton("BitBtn6", TPicture::Keep);
    BitBtn6->setFixedHeight(20);
    bar->addWidget(Label15);
    bar->addStretch(1);
    bar->addWidget(SpeedButton5);
    bar->addWidget(SpeedButton4);
    bar->addWidget(SpeedButton6);
    bar->addSpacing(6);
    bar->addWidget(BitBtn6);
    column->addWidget(Panel5);

    Splitter1 = Named(new QSplitter(Qt::Vertical), "Splitter1");
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(true);
    CheckListBox2 = Named(new QListWidget, "CheckListBox2");
    CheckListBox2->setFrameShape(QFrame::NoFrame);
    CheckListBox2->setFont(WindowFont(QStringLiteral("Courier New"), 11));
    CheckListBox2->setUniformItemSizes(true);
    // With a custom policy, a right click emits customContextMenuRequested instead of showing a
    // default menu.
    CheckListBox2->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* delegate = new TCheckListDelegate(CheckListBox2);
    delegate->DrawItem = [this](QPainter& canvas, const QRect& rect, int index, bool selected) {
        Handle([&] { CheckListBox1DrawItem(canvas, rect, index, selected); });
    };
    CheckListBox2->setItemDelegate(delegate);
    CppWebBrowser1 = Named(new QTextBrowser, "CppWebBrowser1");
    // With openLinks off, a clicked link does not load a page into the browser; QTextBrowser emits
    // anchorClicked instead.
    CppWebBrowser1->setOpenLinks(false);
    // Each new page can set its own background, so the pane's colours are fitted again whenever
    // the text changes.
    connect(CppWebBrowser1, &QTextBrowser::textChanged, this,
            [this] { Handle([this] { FitResultsPaneColours(); }); });
    Splitter1->addWidget(CheckListBox2);
    Splitter1->addWidget(CppWebBrowser1);
    // Extra height from resizing goes to the entry list, and the page view keeps its height.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    column->addWidget(Splitter1, 1);

    // What the colours of the entries mean, on the list's own background.
    Legend = Named(new QWidget, "Legend");
    // Filling with the Base role gives the legend the same background as the list whose colours it
    // explains.
    Legend->setAutoFillBackground(true);
    Legend->setBackgroundRole(QPalette::Base);
    auto* legend = new QHBoxLayout(Legend);
    legend->setContentsMargins(4, 1, 4, 1);
    legend->setSpacing(16);
    // There are exactly three labels, matching the three entries of LegendKinds and LegendTexts.
    for (const char* name : {"LegendLabel1", "LegendLabel2", "LegendLabel3"}) {
        auto* label = Named(new QLabel, name);
        label->setTextFormat(Qt::PlainText);
        label->setForegroundRole(QPalette::Text);
        legend->addWidget(label);
        LegendLabels.push_back(label);
    }
    legend->addStretch(1);
    column->addWidget(Legend);
    // The pane is hidden only after Splitter1 and its two widgets exist, since hiding it acts on
    // them.
    HideResultsPane();
    return TabSheet2;
}

QWidget* TMainForm::BuildMessagesTab() {
    TabSheet4 = Named(new QWidget, "TabSheet4");
    auto* column = new QVBoxLayout(TabSheet4);
    column->setContentsMargins(0, 0, 0, 0);
    ListBox1 = Named(new QListWidget, "ListBox1");
    ListBox1->setFrameShape(QFrame::NoFrame);
    ListBox1->setFont(WindowFont(QStringLiteral("Courier New"), 11));
    ListBox1->setUniformItemSizes(true);
    column->addWidget(ListBox1);
    return TabSheet4;
}

// TabSheet3 holds only a frameless scroll area; the settings themselves are in a TFullSizePage
// inside it, laid out in two columns of frames with a row of buttons below.
QWidget* TMainForm::BuildSettingsTab() {
    TabSheet3 = Named(new QWidget, "TabSheet3");
    // The page scrolls rather than squeezing its frames when the window is lower than the page.
    auto* scroll = Named(new QScrollArea, "SettingsScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable lets the page widen with the viewport, while TFullSizePage keeps it from
    // being made lower than it needs.
    scroll->setWidgetResizable(true);
    auto* sheet = new QVBoxLayout(TabSheet3);
    sheet->setContentsMargins(0, 0, 0, 0);
    sheet->addWidget(scroll);
    auto* content = Named(new TFullSizePage, "SettingsPage");
    auto* page = new QGridLayout(content);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    // Each frame's boxes are tinted toward a hue of their own; ApplyTheme derives the tint from
    // the theme's Base, and these are the tints on a white one.
    const QColor proxyTint(0xEC, 0xF0, 0xF0);
    const QColor userTint(0xF2, 0xF2, 0xEA);
    const QColor downloadTint(0xF5, 0xF7, 0xE8);
    const QColor wordsTint(0xF0, 0xE6, 0xEC);
    const QColor languageTint(0xF0, 0xF2, 0xEC);

    RadioGroup1 = Named(new TRadioGroup, "RadioGroup1");

    GroupBox5 = Named(new QGroupBox, "GroupBox5");
    auto* proxy = new QGridLayout(GroupBox5);
    Edit8 = Named(new QLineEdit, "Edit8");
    Edit9 = Named(new QLineEdit(QStringLiteral("3180")), "Edit9");
    Edit4 = Named(new QLineEdit, "Edit4");
    MaskEdit1 = Named(new QLineEdit, "MaskEdit1");
    MaskEdit1->setEchoMode(QLineEdit::Password);
    // The mask character is chosen by a Unicode code point through the style sheet instead of
    // being left to the style.
    MaskEdit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Each entry pairs a box with the tint of its frame; ApplyTheme goes over the whole list each
    // time the palette changes.
    TintedBoxes.push_back({Edit8, proxyTint});
    TintedBoxes.push_back({Edit9, proxyTint});
    TintedBoxes.push_back({Edit4, userTint});
    TintedBoxes.push_back({MaskEdit1, userTint});
    proxy->addWidget(Named(new QLabel, "Label4"), 0, 0);
    proxy->addWidget(Edit8, 0, 1);
    proxy->addWidget(Named(new QLabel, "Label5"), 1, 0);
    proxy->addWidget(Edit9, 1, 1);
    proxy->addWidget(Named(new QLabel, "Label6"), 2, 0);
    proxy->addWidget(Edit4, 2, 1);
    proxy->addWidget(Named(new QLabel, "Label7"), 3, 0);
    proxy->addWidget(MaskEdit1, 3, 1);

    RadioGroup2 = Named(new TRadioGroup, "RadioGroup2");

    GroupBox1 = Named(new QGroupBox, "GroupBox1");
    auto* download = new QGridLayout(GroupBox1);
    ComboBox2 = EditBox("ComboBox2", QStringLiteral("3"));
    ComboBox3 = EditBox("ComboBox3", QStringLiteral("6"));
    Edit3 = Named(new QLineEdit(QStringLiteral("30")), "Edit3");
    Edit10 = Named(new QLineEdit(QStringLiteral("0")), "Edit10");
    CheckBox1 = Named(new QCheckBox, "CheckBox1");
    CheckBox1->setChecked(true);
    CheckBox5 = Named(new QCheckBox, "CheckBox5");
    TintedBoxes.push_back({ComboBox2, downloadTint});
    TintedBoxes.push_back({ComboBox3, downloadTint});
    TintedBoxes.push_back({Edit3, downloadTint});
    TintedBoxes.push_back({Edit10, downloadTint});
    download->addWidget(Named(new QLabel, "Label8"), 0, 0);
    download->addWidget(ComboBox2, 0, 1);
    download->addWidget(Named(new QLabel, "Label9"), 1, 0);
    download->addWidget(ComboBox3, 1, 1);
    download->addWidget(Named(new QLabel, "Label10"), 2, 0);
    download->addWidget(Edit3, 2, 1);
    download->addWidget(Named(new QLabel, "Label19"), 3, 0);
    download->addWidget(Edit10, 3, 1);
    download->addWidget(CheckBox1, 4, 0, 1, 2);
    download->addWidget(CheckBox5, 5, 0, 1, 2);

    GroupBox6 = Named(new QGroupBox, "GroupBox6");
    auto* agent = new QVBoxLayout(GroupBox6);
    ComboBox9 = EditBox("ComboBox9", ToQString(DefaultAgent));
    SetComboItems(ComboBox9, OfferedAgents());
    // An agent is longer than the half page the frame has: the box keeps to the frame's width
    // and scrolls its text, and only the opened list is as wide as its longest entry.
    ComboBox9->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBox9->setMinimumContentsLength(12);
    // The opened list is widened to its longest item, so this has to come after SetComboItems has
    // filled the box.
    ComboBox9->view()->setMinimumWidth(ComboBox9->view()->sizeHintForColumn(0));
    TintedBoxes.push_back({ComboBox9, downloadTint});
    agent->addWidget(ComboBox9);

    GroupBox2 = Named(new QGroupBox, "GroupBox2");
    auto* search = new QGridLayout(GroupBox2);
    ComboBox4 = EditBox("ComboBox4", QStringLiteral("3"));
    ComboBox5 = EditBox("ComboBox5", QStringLiteral("3"));
    CheckBox3 = Named(new QCheckBox, "CheckBox3");
    CheckBox3->setChecked(true);
    // A default-constructed TSettings supplies the starting encoding, so the box starts on the
    // same value as the settings' default.
    ComboBox10 = EditBox("ComboBox10", ToQString(TSettings{}.DefaultEncoding));
    SetComboItems(ComboBox10, OfferedEncodings());
    TintedBoxes.push_back({ComboBox4, wordsTint});
    TintedBoxes.push_back({ComboBox5, wordsTint});
    TintedBoxes.push_back({ComboBox10, wordsTint});
    search->addWidget(Named(new QLabel, "Label14"), 0, 0);
    search->addWidget(ComboBox4, 0, 1);
    search->addWidget(Named(new QLabel, "Label16"), 1, 0);
    search->addWidget(ComboBox5, 1, 1);
    search->addWidget(CheckBox3, 2, 0, 1, 2);
    search->addWidget(Named(new QLabel, "Label20"), 3, 0);
    search->addWidget(ComboBox10, 3, 1);

    GroupBox3 = Named(new QGroupBox, "GroupBox3");
    auto* cache = new QGridLayout(GroupBox3);
    Edit5 = Named(new QLineEdit, "Edit5");
    Edit5->setReadOnly(true);
    BitBtn5 = PictureButton("BitBtn5", TPicture::Folder);
    BitBtn5->setFixedWidth(28);
    BitBtn1 = PictureButton("BitBtn1", TPicture::Clear);
    CheckBox4 = Named(new QCheckBox, "CheckBox4");
    cache->addWidget(Named(new QLabel, "Label11"), 0, 0, 1, 2);
    cache->addWidget(Edit5, 1, 0);
    cache->addWidget(BitBtn5, 1, 1);
    cache->addWidget(BitBtn1, 2, 0, 1, 2, Qt::AlignLeft);
    cache->addWidget(CheckBox4, 3, 0, 1, 2);

    BitBtn8 = PictureButton("BitBtn8", TPicture::Save);
    BitBtn9 = PictureButton("BitBtn9", TPicture::Discard);
    // Save and Discard both start disabled.
    BitBtn8->setEnabled(false);
    BitBtn9->setEnabled(false);
    // Unlike the boxes made by EditBox, ComboBox6 is not editable, so only its listed entries can
    // be chosen.
    ComboBox6 = Named(new QComboBox, "ComboBox6");
    TintedBoxes.push_back({ComboBox6, languageTint});

    // Each column stacks its frames on its own, so that the tall downloading frame takes no
    // height from the frames beside it.
    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(RadioGroup1);
    left->addWidget(GroupBox5);
    left->addWidget(RadioGroup2);
    left->addWidget(GroupBox6);
    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(GroupBox1);
    right->addWidget(GroupBox2);
    right->addWidget(GroupBox3);
    // Both columns stretch equally, the bottom row spans both, and the empty row 2 takes all spare
    // height, so the frames stay at the top of a tall page.
    page->addLayout(left, 0, 0);
    page->addLayout(right, 0, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BitBtn8);
    bottom->addWidget(BitBtn9);
    bottom->addStretch(1);
    bottom->addWidget(Named(new QLabel, "Label18"));
    bottom->addWidget(ComboBox6);
    page->addLayout(bottom, 1, 0, 1, 2);
    page->setRowStretch(2, 1);
    page->setColumnStretch(0, 1);
    page->setColumnStretch(1, 1);
    scroll->setWidget(content);
    return TabSheet3;
}

// The icon is owned by the window and gets neither a picture nor a menu here: BuildTrayMenu makes
// its menu on its first call, and ShowFoundCount sets its tooltip.
void TMainForm::BuildTrayIcon() {
    TrayIcon = new QSystemTrayIcon(this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon1"));
}
