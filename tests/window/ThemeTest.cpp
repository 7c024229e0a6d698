// The window in a light and a dark theme and at small sizes, on Qt's offscreen platform: every
// control with colours of its own keeps its text readable, the result entries keep their kinds
// apart, the legend explains them, and a low window scrolls its settings instead of squeezing them.

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWidget>
#include <cmath>
#include <set>
#include <string>

#include "search/lang/LanguageManager.h"
#include "tests/window/DarkPalette.h"
#include "tests/window/WindowTestSupport.h"
#include "window/Aboutu.h"
#include "window/Mainu.h"
#include "window/TextConversion.h"
#include "window/ThemeColours.h"

namespace {

QPalette LightPalette() {
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    const QPalette light = fusion->standardPalette();
    delete fusion;
    return light;
}

enum class TWhen { BeforeBuilding, AfterBuilding, DarkThenLight };

// A page that sets its own background, as the results page does.
const QString PageWithBackground = QStringLiteral(
    "<html><body bgcolor='#FAFAD2'><p>Page <a href='http://127.0.0.1/'>http://127.0.0.1/</a> "
    ":</p><p>one <b>hit</b> here</p></body></html>");

// Checks that widget's text reads on its background: its foreground role on its background
// role, and its Text on its Base (boxes and lists write there). Returns what failed, empty when
// nothing did.
QString Unreadable(const QWidget& widget) {
    const QPalette& palette = widget.palette();
    QString failures;
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
        {widget.foregroundRole(), widget.backgroundRole()}, {QPalette::Text, QPalette::Base}};
    for (const auto& [text, background] : pairs) {
        const double contrast = ContrastRatio(palette.color(QPalette::Active, text),
                                              palette.color(QPalette::Active, background));
        if (contrast < ReadableContrast) {
            failures += QStringLiteral("%1: %2 on %3 has contrast %4; ")
                            .arg(widget.objectName(), palette.color(text).name(),
                                 palette.color(background).name())
                            .arg(contrast);
        }
    }
    return failures;
}

// The widgets under root that set colours of their own: a palette or a style sheet.
std::vector<QWidget*> ColouredWidgets(QWidget& root) {
    std::vector<QWidget*> widgets{&root};
    for (QWidget* child : root.findChildren<QWidget*>()) {
        widgets.push_back(child);
    }
    std::erase_if(widgets, [](const QWidget* widget) {
        return !widget->testAttribute(Qt::WA_SetPalette) && widget->styleSheet().isEmpty() &&
               !widget->autoFillBackground();
    });
    return widgets;
}

double Distance(const QColor& a, const QColor& b) {
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

constexpr TEntryKind Kinds[] = {TEntryKind::UnderStartPath, TEntryKind::OnStartHost,
                                TEntryKind::Elsewhere};

}  // namespace

class TThemeTest final : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void contrastFollowsTheFormula();
    void everyColouredControlReadsInTheTheme_data();
    void everyColouredControlReadsInTheTheme();
    void entryKindsReadAndStayApartOnBaseAndHighlight_data();
    void entryKindsReadAndStayApartOnBaseAndHighlight();
    void legendNamesTheKindsInTheirColours();
    void lowWindowScrollsTheSettingsAtTheirSizes_data();
    void lowWindowScrollsTheSettingsAtTheirSizes();
    void firstGeometryFitsTheScreen();
    void firstGeometryFitsAScreenScaledByOneAndAHalf_data();
    void firstGeometryFitsAScreenScaledByOneAndAHalf();
};

void TThemeTest::init() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(LightPalette());
}

void TThemeTest::contrastFollowsTheFormula() {
    QCOMPARE(ContrastRatio(Qt::black, Qt::white), 21.0);
    QCOMPARE(ContrastRatio(Qt::white, Qt::white), 1.0);
    // #767676 is the lightest grey that reads on white at 4.5, #777777 the first that does not.
    QVERIFY(ContrastRatio(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
    QVERIFY(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
    QVERIFY(std::abs(RelativeLuminance(QColor(0xFF, 0, 0)) - 0.2126) < 1e-9);

    // A readable colour stays; an unreadable one keeps its hue and reads afterwards.
    const QColor violet(0x66, 0x00, 0xFF);
    QCOMPARE(ReadableOn(violet, Qt::white), violet);
    const QColor onDark = ReadableOn(violet, QColor(0x2a, 0x2a, 0x2a));
    QVERIFY(ContrastRatio(onDark, QColor(0x2a, 0x2a, 0x2a)) >= ReadableContrast);
    QVERIFY(std::abs(onDark.hslHue() - violet.hslHue()) <= 2);

    // A tint stays near its base: light on a light base, dark on a dark one.
    const QColor pastel(0xEC, 0xF0, 0xF0);
    QVERIFY(Distance(TintOf(Qt::white, pastel, Qt::black), pastel) < 2);
    const QColor darkTint = TintOf(QColor(0x2a, 0x2a, 0x2a), pastel, Qt::white);
    QVERIFY(darkTint.lightnessF() < 0.35);
    QVERIFY(darkTint != QColor(0x2a, 0x2a, 0x2a));
    // A tint that would not read gives the base back.
    QCOMPARE(TintOf(QColor(0x60, 0x60, 0x60), pastel, QColor(0xE0, 0xE0, 0xE0)),
             QColor(0x60, 0x60, 0x60));
}

void TThemeTest::everyColouredControlReadsInTheTheme_data() {
    QTest::addColumn<TWhen>("when");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << TWhen::BeforeBuilding << false;
    QTest::newRow("dark before building") << TWhen::BeforeBuilding << true;
    QTest::newRow("dark after building") << TWhen::AfterBuilding << true;
    QTest::newRow("dark, then light again") << TWhen::DarkThenLight << false;
}

void TThemeTest::everyColouredControlReadsInTheTheme() {
    QFETCH(TWhen, when);
    QFETCH(bool, dark);
    const QPalette theme = dark ? DarkPalette() : LightPalette();
    TTestHome home;
    if (when == TWhen::BeforeBuilding) {
        QApplication::setPalette(theme);
    } else if (when == TWhen::DarkThenLight) {
        QApplication::setPalette(DarkPalette());
    }
    TMainForm form;
    form.show();
    // A page of hits with its own background, then a second one (links take their colour when
    // a page is read).
    form.CppWebBrowser1->setHtml(PageWithBackground);
    if (when != TWhen::BeforeBuilding) {
        QApplication::setPalette(theme);
    }
    QCoreApplication::processEvents();
    form.CppWebBrowser1->setHtml(PageWithBackground);
    TAboutForm about(&form, [](const QUrl&) { return true; });
    about.show();
    QCoreApplication::processEvents();

    std::set<QString> checked;
    for (QWidget* root : {static_cast<QWidget*>(&form), static_cast<QWidget*>(&about)}) {
        for (QWidget* widget : ColouredWidgets(*root)) {
            const QString failures = Unreadable(*widget);
            QVERIFY2(failures.isEmpty(), qPrintable(failures));
            checked.insert(widget->objectName());
        }
    }
    // The walk reached the controls that colour themselves.
    for (const char* name :
         {"Edit8", "MaskEdit1", "ComboBox2", "ComboBox10", "ComboBox6", "Edit5", "ListBox1",
          "Legend", "LegendLabel1", "CppWebBrowser1", "AboutForm", "Label4", "Label3"}) {
        QVERIFY2(checked.count(QString::fromLatin1(name)) == 1, name);
    }
    // Tints follow the theme: a dark theme gets dark boxes, a light one light boxes.
    const QColor base = form.palette().color(QPalette::Base);
    for (QWidget* box : {static_cast<QWidget*>(form.Edit8), static_cast<QWidget*>(form.ComboBox4),
                         static_cast<QWidget*>(form.ListBox1)}) {
        const QColor tint = box->palette().color(QPalette::Base);
        QVERIFY2(std::abs(tint.lightnessF() - base.lightnessF()) < 0.15,
                 qPrintable(box->objectName()));
    }

    // The hits pane writes on the page's own background, its links too.
    const QColor page(0xFA, 0xFA, 0xD2);
    const QPalette pane = form.CppWebBrowser1->palette();
    QVERIFY(ContrastRatio(pane.color(QPalette::Text), page) >= ReadableContrast);
    bool sawLink = false;
    for (QTextBlock block = form.CppWebBrowser1->document()->begin(); block.isValid();
         block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isAnchor()) {
                sawLink = true;
                const QColor link = format.foreground().style() == Qt::NoBrush
                                        ? pane.color(QPalette::Link)
                                        : format.foreground().color();
                QVERIFY2(ContrastRatio(link, page) >= ReadableContrast, qPrintable(link.name()));
            }
        }
    }
    QVERIFY(sawLink);
    // The About box's links read, with the mouse on them too.
    about.Label4MouseEnter();
    QVERIFY(Unreadable(*about.Label4).isEmpty());
}

void TThemeTest::entryKindsReadAndStayApartOnBaseAndHighlight_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TThemeTest::entryKindsReadAndStayApartOnBaseAndHighlight() {
    QFETCH(bool, dark);
    QApplication::setPalette(dark ? DarkPalette() : LightPalette());
    TTestHome home;
    TMainForm form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const QPalette palette = form.CheckListBox2->palette();
    for (const auto role : {QPalette::Base, QPalette::Highlight}) {
        const QColor background = palette.color(role);
        std::vector<QColor> inks;
        for (const TEntryKind kind : Kinds) {
            inks.push_back(EntryTextColour(kind, background));
            QVERIFY(ContrastRatio(inks.back(), background) >= ReadableContrast);
        }
        for (std::size_t i = 0; i < inks.size(); ++i) {
            for (std::size_t j = i + 1; j < inks.size(); ++j) {
                QVERIFY2(Distance(inks[i], inks[j]) >= 30,
                         qPrintable(inks[i].name() + QStringLiteral(" ") + inks[j].name()));
            }
        }
    }
    // Drawn: an entry of another site in its ink on the list's Base, or on Highlight selected.
    form.PageFound("http://127.0.0.1:1/elsewhere.html");
    for (const bool selected : {false, true}) {
        const QColor paper = palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const std::set<QRgb> expected{EntryTextColour(TEntryKind::Elsewhere, paper).rgb(),
                                      paper.rgb()};
        QVERIFY(EntryPixels(form, selected) == expected);
    }
    // The check box column is on the list's Base, not on a fixed white.
    QCoreApplication::processEvents();
    const QImage list = form.CheckListBox2->viewport()->grab().toImage();
    QCOMPARE(QColor(list.pixel(0, 8)), palette.color(QPalette::Base));
}

void TThemeTest::legendNamesTheKindsInTheirColours() {
    QApplication::setPalette(DarkPalette());
    TTestHome home;
    TMainForm form;
    form.show();
    QCoreApplication::processEvents();
    const char* const texts[] = {"LEGEND_UNDER_PATH", "LEGEND_ON_HOST", "LEGEND_ELSEWHERE"};
    const QColor base = form.CheckListBox2->palette().color(QPalette::Base);
    for (int i = 0; i < 3; ++i) {
        auto* label = form.findChild<QLabel*>(QStringLiteral("LegendLabel%1").arg(i + 1));
        QVERIFY(label != nullptr);
        QVERIFY(label->isVisible());
        const std::string text = LangManager().GetConstantValue(texts[i]);
        QVERIFY(!text.empty());
        QVERIFY(label->text().contains(ToQString(text)));
        QCOMPARE(label->palette().color(label->foregroundRole()), EntryTextColour(Kinds[i], base));
        QCOMPARE(label->palette().color(label->backgroundRole()), base);
    }
    // A palette change while running recolours the legend.
    QApplication::setPalette(LightPalette());
    QCoreApplication::processEvents();
    auto* first = form.findChild<QLabel*>(QStringLiteral("LegendLabel1"));
    QCOMPARE(first->palette().color(first->foregroundRole()),
             EntryTextColour(Kinds[0], LightPalette().color(QPalette::Base)));
}

void TThemeTest::lowWindowScrollsTheSettingsAtTheirSizes_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("640x500") << QSize(640, 500);
    QTest::newRow("590x300") << QSize(590, 300);
}

void TThemeTest::lowWindowScrollsTheSettingsAtTheirSizes() {
    QFETCH(QSize, size);
    TTestHome home;
    TMainForm form;
    form.show();
    form.resize(size);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    QCoreApplication::processEvents();
    QCOMPARE(form.size(), size);

    auto* scroll = form.findChild<QScrollArea*>(QStringLiteral("SettingsScroll"));
    QVERIFY(scroll != nullptr);
    auto* page = form.findChild<QWidget*>(QStringLiteral("SettingsPage"));
    QVERIFY(page != nullptr);
    QVERIFY(page->height() >= page->sizeHint().height());
    int controls = 0;
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisible() || control->sizeHint().height() <= 0 ||
            control->parentWidget()->inherits("QComboBox")) {
            continue;
        }
        ++controls;
        QVERIFY2(control->height() >= control->sizeHint().height(),
                 qPrintable(QStringLiteral("%1 is %2 high, wants %3")
                                .arg(control->objectName())
                                .arg(control->height())
                                .arg(control->sizeHint().height())));
    }
    QVERIFY(controls > 30);
    QCOMPARE(scroll->widget(), page);
    // What does not fit scrolls.
    const int hidden = page->height() - scroll->viewport()->height();
    QCOMPARE(scroll->verticalScrollBar()->maximum(), std::max(0, hidden));
    if (size.height() <= 300) {
        QVERIFY(hidden > 0);
    }
}

void TThemeTest::firstGeometryFitsTheScreen() {
    TTestHome home;
    TMainForm form;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("available %dx%d", area.width(), area.height());
    QVERIFY2(area.contains(form.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(form.x())
                                                            .arg(form.y())
                                                            .arg(form.width())
                                                            .arg(form.height())));
    // Small enough for 800x600 at a scale factor of 1.5: 533x400, less a panel.
    QVERIFY(form.minimumSize().width() <= 533 && form.minimumSize().height() <= 360);
    QVERIFY(form.minimumSizeHint().width() <= 533 && form.minimumSizeHint().height() <= 360);
    form.show();
    QCoreApplication::processEvents();
    QVERIFY(area.contains(form.frameGeometry()));
}

// The same in a program of its own on a small screen at a scale factor of 1.5.
void TThemeTest::firstGeometryFitsAScreenScaledByOneAndAHalf_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("available");
    QTest::newRow("800x600") << QSize(800, 600) << QStringLiteral("533x400");
    QTest::newRow("1440x900") << QSize(1440, 900) << QStringLiteral("960x600");
}

void TThemeTest::firstGeometryFitsAScreenScaledByOneAndAHalf() {
    QFETCH(QSize, screen);
    QFETCH(QString, available);
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                              "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                              "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                   .arg(screen.width())
                   .arg(screen.height())
                   .toUtf8());
    file.close();

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       QStringLiteral("offscreen:configfile=") + config);
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("firstGeometryFitsTheScreen")});
    QVERIFY(program.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    QVERIFY2(output.contains(QStringLiteral("available ") + available), qPrintable(output));
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(output));
}

QTEST_MAIN(TThemeTest)

#include "ThemeTest.moc"
