// The main window driven as a user drives it, on Qt's offscreen platform, against real servers
// on 127.0.0.1 and real files in a program folder of the test's own.

#include <httplib.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "search/cache/PageCache.h"
#include "search/cache/ResultsPage.h"
#include "search/lang/LanguageManager.h"
#include "tests/support/FixtureSite.h"
#include "tests/support/Nginx.h"
#include "tests/support/TestServer.h"
#include "tests/window/WindowTestSupport.h"
#include "window/Aboutu.h"
#include "window/Application.h"
#include "window/Mainu.h"
#include "window/QtDispatcher.h"
#include "window/RadioGroup.h"
#include "window/TextConversion.h"
#include "window/ThemeColours.h"
#include "window/TrayAnimation.h"

namespace {

std::string Constant(const char* name) {
    return LangManager().GetConstantValue(name);
}

// A server whose pages take a while: a search of it stays running long enough to be stopped or
// closed. The start page links a second slow page.
struct TSlowSite {
    TSlowSite() {
        const auto slow = [](const std::string& body) {
            return [body](const httplib::Request&, httplib::Response& response) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                response.set_content(body, "text/html");
            };
        };
        Server.Handle("/",
                      slow("<html><body>slow start <a href='/next.html'>next</a></body></html>"));
        Server.Handle("/next.html", slow("<html><body>slow next</body></html>"));
    }
    TTestServer Server;
};

// text in windows-1251: ASCII, the Russian letters and the em dash only.
std::string Windows1251Of(const QString& text) {
    std::string bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            bytes += static_cast<char>(u);
        } else if (u >= 0x0410 && u <= 0x044F) {
            bytes += static_cast<char>(0xC0 + (u - 0x0410));
        } else if (u == 0x0401 || u == 0x0451) {
            bytes += static_cast<char>(u == 0x0401 ? 0xA8 : 0xB8);
        } else if (u == 0x2014) {
            bytes += static_cast<char>(0x97);
        } else {
            throw std::invalid_argument("no windows-1251 byte for a character of the text");
        }
    }
    return bytes;
}

void StartSearch(TMainForm& form, const std::string& address, const QString& query) {
    form.ComboBox7->setEditText(ToQString(address));
    form.ComboBox8->setEditText(query);
    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
}

// A crawl of twelve pages whose date is not known.
TCrawlRecord TwelvePages() {
    TCrawlRecord crawl;
    crawl.Pages = 12;
    return crawl;
}

}  // namespace

class TMainWindowTest final : public QObject {
    Q_OBJECT

  private slots:
    void firstStartWithNoFiles();
    void storedLanguageChoosesTextsHelpAndAboutLink_data();
    void storedLanguageChoosesTextsHelpAndAboutLink();
    void searchOfAGeneratedSiteListsPagesAndShowsTheirHits();
    void stopEndsTheSearch();
    void settingsChangeDiscardAndSave();
    void switchingLanguageChangesCaptionsAndLaterMessages();
    void closeDuringASearchAsksAndClosesAtTheFinish();
    void failureInsideAHandlerGoesToTheErrorLog();
    void resultsListSortsIgnoringCaseAndWorksWithMarks();
    void entriesAreDrawnInTheirColours();
    void trayIconBlinksWhileASearchRuns();
    void sessionEventsShowInTheStatusLineButtonsAndProgress();
    void sessionEventsFillTheListsAndAskInTheLanguage();
    void queryThatDoesNotCompileMarksTheBoxAndKeepsTheResults();
    void dispatcherRunsWorkOnTheMainThread();
    void robotsRateAndAgentShowSaveAndDiscard();
    void robotsRateAndAgentReachTheCrawl();
    void robotsRateAndAgentControlsSpeakEveryLanguage();
    void searchOptionControlsSpeakEveryLanguage();
    void matchCaseWholeWordsAndEncodingAreStoredSettings();
    void searchButtonPassesTheQueriesAndOptions();
    void refusedMoreQueryMarksItsLineAndAnyOptionUnmarks();
    void undeclaredWindows1251PageIsFoundInAnyCaseAndShownInUtf8();
    void enterSearchesTheQueryAsTypedNotAnOfferedItem();
    void escapeStopsARunningSearchAndCtrlQAsksMeanwhile();
    void f1OpensHelpAndCtrlQClosesWhenIdle();
    void buttonsHaveOneMnemonicEachInEveryLanguage();
    void dataBesideTheProgramIsFoundWhateverTheProgramFolder();
    void foundCountTimeAndStopOrNothingFoundAreSaid();
    void closeQuestionGoesWhenTheSearchEnds();
    void searchEndingWhileHiddenIsNotified();
    void trayMenuShowsStopsAndQuits();
    void sizePlaceAndResultsPaneAreRemembered();
    void firstStartSpeaksTheSystemLanguage();
    void languageSwitchRetellsStatusAndQtTexts();
    void cacheQuestionCanStopAsking();
    void progressPanelFollowsASlowDownload();
};

void TMainWindowTest::firstStartWithNoFiles() {
    TTestHome home;
    {
        TMainForm form;
        TOpenedUrls opened(form);
        form.show();

        // The defaults of the settings file, shown and pushed into the crawler.
        QCOMPARE(form.RadioGroup1->ItemIndex(), 2);
        QCOMPARE(form.Edit9->text(), QStringLiteral("3180"));
        QCOMPARE(form.RadioGroup2->ItemIndex(), 0);
        QCOMPARE(form.ComboBox2->currentText(), QStringLiteral("3"));
        QCOMPARE(form.ComboBox3->currentText(), QStringLiteral("6"));
        QCOMPARE(form.Edit3->text(), QStringLiteral("30"));
        QVERIFY(form.CheckBox1->isChecked());
        QVERIFY(!form.CheckBox4->isChecked());
        QCOMPARE(form.ComboBox4->currentText(), QStringLiteral("3"));
        QCOMPARE(form.ComboBox5->currentText(), QStringLiteral("3"));
        QVERIFY(form.CheckBox3->isChecked());
        QVERIFY(form.Edit5->text().isEmpty());
        QCOMPARE(form.HttpScan2().ProxyType(), PROXY_DEFAULT);
        QCOMPARE(form.HttpScan2().ProxyPort(), 3180);
        QCOMPARE(form.HttpScan2().Retries(), 3);
        QCOMPARE(form.HttpScan2().ConcurrentDownloads(), 6);
        QCOMPARE(form.HttpScan2().TimeOut(), 30);
        QCOMPARE(form.HttpScan2().DepthSearchLevel(), 3);
        QVERIFY(form.HttpScan2().AllowRedirect());

        // No language file in the program folder: the built-in language and the files beside
        // the program; with none stored and none for the system's language, English.
        QCOMPARE(form.ComboBox6->count(), 3);
        QCOMPARE(LangManager().LanguageID(), 1033);
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("Sitewend - local search for information on Internet sites"));

        // The window as it opens: inside the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.contains(form.frameGeometry()));
        QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet2);
        QVERIFY(!form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.TabSheet4)));
        QVERIFY(!form.Panel3->isVisible());
        QVERIFY(form.BitBtn2->isEnabled());
        QVERIFY(!form.BitBtn4->isEnabled());
        QVERIFY(!form.BitBtn8->isEnabled());
        QVERIFY(!form.BitBtn9->isEnabled());
        QCOMPARE(form.ComboBox7->count(), 0);
        QCOMPARE(form.ComboBox8->count(), 0);
        QCOMPARE(form.Splitter1->handleWidth(), 0);
        QCOMPARE(form.Splitter1->sizes().value(1), 0);
        QCOMPARE(form.ComboBox1->count(), 10);
        QCOMPARE(form.ComboBox2->count(), 8);

        // The built-in language.
        form.ComboBox6->setCurrentIndex(0);
        QCOMPARE(LangManager().LanguageID(), 1058);
        QCOMPARE(form.BitBtn2->text(), QStringLiteral("&Пошук"));
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("Sitewend - локальний пошук інформації на Internet сайтах"));
        QCOMPARE(form.ComboBox1->toolTip(),
                 QStringLiteral("Максимальне заглиблення при пошуці (сторінок)"));
        QCOMPARE(form.TrayIcon1().toolTip(), QStringLiteral("Sitewend"));

        // A start address of blanks only starts nothing and records nothing; the window says
        // what is missing and keeps the text as typed.
        StartSearch(form, "   ", QStringLiteral("query"));
        QVERIFY(!form.Session().SearchWorking());
        QCOMPARE(form.StatusLine->text(), ToQString(Constant("NO_START_ADDRESS")));
        QCOMPARE(form.ComboBox7->count(), 0);
        QCOMPARE(form.ComboBox7->currentText(), QStringLiteral("   "));
        QVERIFY(!home.Exists("Cache/site_history.txt"));
        // So does an address of another scheme.
        StartSearch(form, "htp:/x", QStringLiteral("query"));
        QVERIFY(!form.Session().SearchWorking());
        QVERIFY2(form.StatusLine->text().startsWith(ToQString(Constant("NOT_WEB_ADDRESS"))),
                 qPrintable(form.StatusLine->text()));
        QCOMPARE(form.ComboBox7->currentText(), QStringLiteral("htp:/x"));
        QVERIFY(!home.Exists("Cache/site_history.txt"));
        // And a web address that cannot be read: no host.
        StartSearch(form, "http://", QStringLiteral("query"));
        QVERIFY(!form.Session().SearchWorking());
        QVERIFY2(form.StatusLine->text().startsWith(ToQString(Constant("BAD_ADDRESS"))),
                 qPrintable(form.StatusLine->text()));
        QCOMPARE(form.ComboBox7->currentText(), QStringLiteral("http://"));
        QVERIFY(!home.Exists("Cache/site_history.txt"));
        // A user agent no request may carry stops the search before it starts, naming the
        // setting.
        form.ComboBox9->setEditText(QStringLiteral("evil\rX-Injected: yes"));
        StartSearch(form, "http://127.0.0.1:1/", QStringLiteral("query"));
        QVERIFY(!form.Session().SearchWorking());
        QVERIFY2(form.StatusLine->text().startsWith(ToQString(Constant("HEAD_CONTROL"))),
                 qPrintable(form.StatusLine->text()));
        QVERIFY(!home.Exists("Cache/site_history.txt"));
        form.ComboBox9->setEditText(ToQString(DefaultAgent));

        // Help follows the language in force: Ukrainian.
        QTest::mouseClick(form.BitBtn7, Qt::LeftButton);
        QCOMPARE(opened.Urls.size(), std::size_t{1});
        QVERIFY2(opened.Urls[0].toLocalFile().endsWith(QStringLiteral("Docs/ukr/index.html")),
                 qPrintable(opened.Urls[0].toString()));
        // Closing with no search running asks nothing.
        QVERIFY(form.close());
    }
    // The settings are written at exit; nothing went to the error log.
    QVERIFY(home.Exists("sitewend.ini"));
    QVERIFY(home.FileText("sitewend.ini").find("LANGUAGE_ID=1058") != std::string::npos);
    QVERIFY(home.FileText("sitewend.ini").find("PROXY_PORT=3180") != std::string::npos);
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::storedLanguageChoosesTextsHelpAndAboutLink_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("searchCaption");
    QTest::addColumn<QString>("helpFolder");
    QTest::addColumn<QString>("aboutCode");
    QTest::addColumn<QString>("aboutCaption");

    QTest::newRow("no settings: English file") << "" << 1033 << "&Search"
                                               << "eng"
                                               << "en"
                                               << "About the program";
    QTest::newRow("Russian stored") << "[Main]\nLANGUAGE_ID=1049\n"
                                    << 1049 << "&Поиск"
                                    << "rus"
                                    << "ru"
                                    << "О программе";
    QTest::newRow("Ukrainian stored, files present") << "[Main]\nLANGUAGE_ID=1058\n"
                                                     << 1058 << "&Пошук"
                                                     << "ukr"
                                                     << "ru"
                                                     << "Про програму :";
    QTest::newRow("unknown stored: entry 1") << "[Main]\nLANGUAGE_ID=1031\n"
                                             << 1033 << "&Search"
                                             << "eng"
                                             << "en"
                                             << "About the program";
}

void TMainWindowTest::storedLanguageChoosesTextsHelpAndAboutLink() {
    QFETCH(QString, settings);
    QFETCH(int, language);
    QFETCH(QString, searchCaption);
    QFETCH(QString, helpFolder);
    QFETCH(QString, aboutCode);
    QFETCH(QString, aboutCaption);

    TTestHome home;
    home.AddLanguageFile("english.lng");
    home.AddLanguageFile("russian.lng");
    if (!settings.isEmpty()) {
        home.WriteSettings(ToStdString(settings));
    }
    TMainForm form;
    TOpenedUrls opened(form);
    QCOMPARE(form.ComboBox6->count(), 3);
    QCOMPARE(LangManager().LanguageID(), language);
    QCOMPARE(LangManager().LanguageIDs(form.ComboBox6->currentIndex()), language);
    QCOMPARE(form.BitBtn2->text(), searchCaption);

    form.BitBtn7Click();
    QCOMPARE(opened.Urls.size(), std::size_t{1});
    QVERIFY(opened.Urls[0].toLocalFile().endsWith("Docs/" + helpFolder + "/index.html"));

    // The About box takes its texts from the language in force when it opens; its web link ends
    // with the language code, and both links go to the desktop.
    QString caption;
    QString description;
    QUrl web;
    QUrl mail;
    QTimer::singleShot(100, [&] {
        auto* about = dynamic_cast<TAboutForm*>(QApplication::activeModalWidget());
        if (about == nullptr) {
            return;
        }
        caption = about->windowTitle();
        description = about->ALabel->text();
        QTest::mouseClick(about->Label4, Qt::LeftButton);
        QTest::mouseClick(about->Image3, Qt::LeftButton);
        web = opened.Urls.size() > 1 ? opened.Urls[1] : QUrl();
        mail = opened.Urls.size() > 2 ? opened.Urls[2] : QUrl();
        about->AButton->click();
    });
    QTest::mouseClick(form.BitBtn10, Qt::LeftButton);
    QCOMPARE(caption, aboutCaption);
    QCOMPARE(description, ToQString(Constant("A_TXT")));
    QCOMPARE(web.toString(), "https://sitewend.example/?a=show&i=sitewend&l=" + aboutCode);
    QCOMPARE(mail.toString(), QStringLiteral("mailto:team@sitewend.example?subject=Sitewend"));
}

void TMainWindowTest::searchOfAGeneratedSiteListsPagesAndShowsTheirHits() {
    TTestHome home;
    const std::filesystem::path www = home.Path() / "www";
    std::filesystem::create_directories(www);
    TNginx server(www);
    const TFixtureSite site(11, TFixtureShape{3, 4, 2}, server.Origin());
    site.Write(www);

    // The pages a crawl of the whole site receives (the search reads no page heads, so a page
    // reached only through a META refresh is not among them) and, of those, the ones whose bytes
    // hold the query.
    const std::string query = "Page ";
    std::set<std::string> expected;
    for (const std::string& path : site.PagesUpTo(site.MaxDepth())) {
        const TFixturePage* page = site.FindPage(path);
        if (page->ReachedBy == TFixtureLinkKind::Refresh) {
            continue;
        }
        const std::string file = page->File;
        if (site.Files().at(file).find(query) != std::string::npos) {
            expected.insert(site.Url(path));
        }
    }
    QVERIFY(expected.size() > 3);

    TMainForm form;
    TOpenedUrls opened(form);
    form.show();
    form.ComboBox1->setEditText(QString::number(site.MaxDepth()));
    form.RadioGroup2->SetItemIndex(1);
    form.RadioGroup2Click();
    form.RadioGroup1->SetItemIndex(0);
    form.RadioGroup1Click();
    form.CheckBox3->setChecked(false);  // the bytes as they are
    form.CheckBox6->setChecked(true);   // the query's letters in their case
    QCOMPARE(form.HttpScan2().DepthSearchLevel(), site.MaxDepth());
    QCOMPARE(form.HttpScan2().LinkScan(), scanInitialSite);

    StartSearch(form, server.Url(site.StartPath()), ToQString(query));
    QVERIFY(form.Session().SearchWorking());
    QVERIFY(!form.BitBtn2->isEnabled());
    QVERIFY(form.BitBtn4->isEnabled());
    QVERIFY(form.Panel3->isVisible());
    QVERIFY(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.TabSheet4)));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 60000));

    std::set<std::string> listed;
    for (int i = 0; i < form.CheckListBox2->count(); ++i) {
        listed.insert(form.EntryText(i));
        QCOMPARE(form.CheckListBox2->item(i)->checkState(), Qt::Checked);
    }
    QCOMPARE(listed, expected);
    QVERIFY(form.StatusLine->text().endsWith(ToQString(Constant("IS_FINISHED"))));
    QVERIFY(form.Label13->text().startsWith(ToQString(Constant("DONE"))));
    QVERIFY(!form.Panel3->isVisible());
    QVERIFY(form.BitBtn2->isEnabled());
    QVERIFY(!form.BitBtn4->isEnabled());
    QCOMPARE(form.ComboBox7->itemText(0), ToQString(server.Url(site.StartPath())));
    QCOMPARE(form.ComboBox8->itemText(0), ToQString(query));

    // Selecting an entry builds its results page and shows it at 100 pixels under an 8-pixel
    // splitter; a second selection keeps the height the user dragged.
    form.CheckListBox2->setCurrentRow(1);
    const std::string entry = form.EntryText(1);
    const std::string pagePath = ResultsPagePathOf(CacheDirectory(""));
    QVERIFY(std::filesystem::exists(pagePath));
    const std::string page = home.FileText("Cache/last_search.html");
    QVERIFY(page.starts_with(
        "<html><head><meta charset='utf-8'></head><body bgcolor='#FAFAD2'><p>" + Constant("PAGE")));
    QVERIFY(page.find(entry) != std::string::npos);
    QVERIFY(page.find("<b><font color='#660066'>Page&nbsp;</font></b>") != std::string::npos);
    QCOMPARE(form.CppWebBrowser1->source(), QUrl::fromLocalFile(ToQString(pagePath)));
    QVERIFY(form.CppWebBrowser1->toPlainText().contains(QStringLiteral("Page")));
    QCOMPARE(form.Splitter1->handleWidth(), 8);
    QCOMPARE(form.Splitter1->sizes().value(1), 100);
    const int total = form.Splitter1->sizes().value(0) + form.Splitter1->sizes().value(1);
    form.Splitter1->setSizes({total - 160, 160});
    form.CheckListBox2->setCurrentRow(2);
    QCOMPARE(form.Splitter1->sizes().value(1), 160);
    QVERIFY(home.FileText("Cache/last_search.html").find(form.EntryText(2)) != std::string::npos);

    // Double click opens the address, the context request the cached copy inside the cache.
    form.CheckListBox2DblClick();
    form.CheckListBox2ContextPopup();
    QCOMPARE(opened.Urls.size(), std::size_t{2});
    QCOMPARE(ToStdString(opened.Urls[0].toString()), form.EntryText(2));
    QCOMPARE(ToStdString(opened.Urls[1].toLocalFile()),
             CacheFilePathOf(form.Session().CacheDirPrefix(), form.EntryText(2), false, false));
    QVERIFY(!std::filesystem::exists(home.Path() / "errors.log"));
}

void TMainWindowTest::stopEndsTheSearch() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    StartSearch(form, site.Server.Url("/"), QStringLiteral("slow"));
    QVERIFY(form.Session().SearchWorking());
    QCOMPARE(form.StatusLine->text(), "   " + ToQString(Constant("IS_WORKING")));

    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QCOMPARE(form.StatusLine->text(),
             "   " + ToQString(Constant("IS_WORKING")) + "    " + ToQString(Constant("FINISHING")));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 20000));
    QCOMPARE(form.StatusLine->text(), "        " + ToQString(Constant("IS_WORKING")) + "    " +
                                          ToQString(Constant("FINISHING")) +
                                          ToQString(Constant("IS_STOPPED")) + " " +
                                          ToQString(Constant("NOTHING_FOUND")));
    QVERIFY(form.BitBtn2->isEnabled());
    QVERIFY(!form.BitBtn4->isEnabled());
    QVERIFY(!form.Panel3->isVisible());
    // The stop came before the second page was asked for.
    QCOMPARE(site.Server.Hits("/next.html"), 0);
}

void TMainWindowTest::settingsChangeDiscardAndSave() {
    TTestHome home;
    home.WriteSettings("[Download]\nTIME_OUT=0x10\nTHREADS=4\n");
    {
        TMainForm form;
        QCOMPARE(form.Edit3->text(), QStringLiteral("16"));
        QCOMPARE(form.HttpScan2().TimeOut(), 16);
        QCOMPARE(form.HttpScan2().ConcurrentDownloads(), 4);

        // Every edit reaches the crawler at once and enables save and discard.
        QTest::keyClicks(form.Edit3, QStringLiteral("5"));
        QCOMPARE(form.Edit3->text(), QStringLiteral("165"));
        QCOMPARE(form.HttpScan2().TimeOut(), 165);
        QVERIFY(form.BitBtn8->isEnabled());
        QVERIFY(form.BitBtn9->isEnabled());

        // Discard: the stored values again, in the controls and the crawler.
        QTest::mouseClick(form.BitBtn9, Qt::LeftButton);
        QCOMPARE(form.Edit3->text(), QStringLiteral("16"));
        QCOMPARE(form.HttpScan2().TimeOut(), 16);
        QVERIFY(!form.BitBtn8->isEnabled());
        QVERIFY(!form.BitBtn9->isEnabled());

        // Threads typed as text: two downloads now, the key's default in the file.
        form.ComboBox3->setEditText(QStringLiteral("abc"));
        QCOMPARE(form.HttpScan2().ConcurrentDownloads(), 2);
        form.RadioGroup1->SetItemIndex(1);
        form.RadioGroup1Click();
        QTest::keyClicks(form.Edit8, QStringLiteral("proxy.test"));
        form.MaskEdit1->setText(QStringLiteral("пароль"));
        QCOMPARE(form.HttpScan2().ProxyType(), PROXY_USEPROXY);
        QCOMPARE(form.HttpScan2().ProxyAddress(), std::string("proxy.test"));
        QTest::mouseClick(form.BitBtn8, Qt::LeftButton);
        QVERIFY(!form.BitBtn8->isEnabled());
        const std::string saved = home.FileText("sitewend.ini");
        QVERIFY(saved.find("THREADS=6") != std::string::npos);
        QVERIFY(saved.find("PROXY_TYPE=1") != std::string::npos);
        QVERIFY(saved.find("PROXY_ADDR=proxy.test") != std::string::npos);
        QVERIFY(saved.find("пароль") == std::string::npos);

        // A change left unsaved is written at exit.
        form.CheckBox4->setChecked(true);
        QVERIFY(form.BitBtn8->isEnabled());
    }
    QVERIFY(home.FileText("sitewend.ini").find("USE_CACHE=1") != std::string::npos);
    TMainForm again;
    QCOMPARE(again.MaskEdit1->text(), QStringLiteral("пароль"));
    QVERIFY(again.CheckBox4->isChecked());
    QCOMPARE(again.ComboBox3->currentText(), QStringLiteral("6"));
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::switchingLanguageChangesCaptionsAndLaterMessages() {
    TTestHome home;
    home.AddLanguageFile("english.lng");
    home.WriteSettings("[Main]\nLANGUAGE_ID=1058\n");
    TTestServer server;
    server.Page("/", 200, "text/html", "<html><body>words</body></html>");
    TMainForm form;
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("&Пошук"));
    // The built-in language, then English and Russian beside the program.
    QCOMPARE(form.ComboBox6->count(), 3);

    // A query that does not compile: no search, the error on the message list and the status
    // line in the language in force.
    form.CheckBox2->setChecked(true);
    StartSearch(form, server.Url("/"), QStringLiteral("(unclosed"));
    QVERIFY(!form.Session().SearchWorking());
    QCOMPARE(form.ListBox1->count(), 1);
    const QString ukrainian = form.ListBox1->item(0)->text();
    QVERIFY2(ukrainian.startsWith(ToQString(Constant("REGEXP_ERROR"))), qPrintable(ukrainian));
    QCOMPARE(form.StatusLine->text(), ukrainian);
    // A crawl of the site, so that the next search of it has a cache to ask about.
    form.CheckBox2->setChecked(false);
    StartSearch(form, server.Url("/"), QStringLiteral("words"));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QCOMPARE(form.ListBox1->count(), 1);

    form.ComboBox6->setCurrentIndex(1);
    QCOMPARE(LangManager().LanguageID(), 1033);
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("&Search"));
    QCOMPARE(form.PageControl1->tabText(form.PageControl1->indexOf(form.TabSheet3)),
             QStringLiteral("Settings"));
    QCOMPARE(form.RadioGroup2->Items().value(1), QStringLiteral("from the start site"));
    QVERIFY(form.BitBtn8->isEnabled());
    // The lines already shown stay as they were.
    QCOMPARE(form.ListBox1->item(0)->text(), ukrainian);

    // The same start address again: the cache question comes in English too; No crawls again.
    QString question;
    QString caption;
    AnswerNextMessageBox(QMessageBox::No, &question, &caption);
    StartSearch(form, server.Url("/"), QStringLiteral("words"));
    QCOMPARE(caption, QStringLiteral("Search the cache?"));
    // The count, then the crawl's date on a line of its own.
    QVERIFY2(
        question.contains(QStringLiteral("Files in the cache for this query: 1\r\n Crawled: ")),
        qPrintable(question));
    QVERIFY2(question.endsWith(QStringLiteral(" UTC")), qPrintable(question));
    QCOMPARE(form.StatusLine->text(), QStringLiteral("   Working..."));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QVERIFY(form.StatusLine->text().endsWith(QStringLiteral("Finished.")));
    // A query that does not compile is told in English now.
    form.CheckBox2->setChecked(true);
    StartSearch(form, server.Url("/"), QStringLiteral("(unclosed"));
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.ListBox1->item(1)->text(),
             QStringLiteral("Error in the regular expression (position: 9), missing closing "
                            "parenthesis!"));

    // Back to the built-in language: every designed text returns.
    form.ComboBox6->setCurrentIndex(0);
    QCOMPARE(form.BitBtn2->text(), QStringLiteral("&Пошук"));
    QCOMPARE(form.RadioGroup2->Items().value(1), QStringLiteral("зі стартового сайту"));
    QCOMPARE(Constant("IS_FINISHED"), std::string("Дія завершена."));
}

void TMainWindowTest::closeDuringASearchAsksAndClosesAtTheFinish() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    form.show();
    StartSearch(form, site.Server.Url("/"), QStringLiteral("slow"));
    QVERIFY(form.Session().SearchWorking());

    // Cancel: the search goes on.
    QString text;
    QString caption;
    AnswerNextMessageBox(QMessageBox::Cancel, &text, &caption);
    QVERIFY(!form.close());
    QCOMPARE(text, ToQString(Constant("MBOX_QUIT_TEXT")));
    QCOMPARE(caption, ToQString(Constant("MBOX_QUIT_CAPT")));
    QVERIFY(form.isVisible());
    QVERIFY(form.HttpScan2().IsRunning());

    // OK: the crawl stops, and the window closes by itself when the search reports its end.
    AnswerNextMessageBox(QMessageBox::Ok);
    QTest::mouseClick(form.BitBtn3, Qt::LeftButton);
    QVERIFY(form.isVisible());
    QVERIFY(form.Session().CloseRequested());
    QVERIFY(WaitFor([&] { return !form.isVisible(); }, 20000));
    QVERIFY(!form.Session().SearchWorking());
}

void TMainWindowTest::failureInsideAHandlerGoesToTheErrorLog() {
    TTestHome home;
    {
        TMainForm form;
        // The settings file cannot be written: a folder stands where it should be.
        std::filesystem::create_directory(home.Path() / "sitewend.ini");
        QTest::keyClicks(form.Edit3, QStringLiteral("7"));
        QTest::mouseClick(form.BitBtn8, Qt::LeftButton);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!form.BitBtn8->isEnabled());
        QVERIFY(form.isEnabled());
    }
    // One line from the button, one from the save at exit; no time stamp, no password.
    const std::string log = home.FileText("errors.log");
    QVERIFY2(log.find("sitewend.ini") != std::string::npos, log.c_str());
    QCOMPARE(std::count(log.begin(), log.end(), '\n'), 2);
}

void TMainWindowTest::resultsListSortsIgnoringCaseAndWorksWithMarks() {
    TTestHome home;
    TMainForm form;
    for (const char* address : {"http://b/x", "http://A/y", "http://a/z", "http://C/"}) {
        form.PageFound(address);
    }
    const auto texts = [&] {
        std::vector<std::string> all;
        for (int i = 0; i < form.CheckListBox2->count(); ++i) {
            all.push_back(form.EntryText(i));
        }
        return all;
    };
    QCOMPARE(texts(),
             (std::vector<std::string>{"http://A/y", "http://a/z", "http://b/x", "http://C/"}));

    const auto marks = [&] {
        std::string all;
        for (int i = 0; i < form.CheckListBox2->count(); ++i) {
            all += form.CheckListBox2->item(i)->checkState() == Qt::Checked ? '1' : '0';
        }
        return all;
    };
    QCOMPARE(marks(), std::string("1111"));
    QTest::mouseClick(form.SpeedButton4, Qt::LeftButton);
    QCOMPARE(marks(), std::string("0000"));
    form.CheckListBox2->item(1)->setCheckState(Qt::Checked);
    QTest::mouseClick(form.SpeedButton6, Qt::LeftButton);
    QCOMPARE(marks(), std::string("1011"));
    QTest::mouseClick(form.BitBtn6, Qt::LeftButton);
    QCOMPARE(texts(), (std::vector<std::string>{"http://A/y", "http://b/x", "http://C/"}));
    QTest::mouseClick(form.SpeedButton5, Qt::LeftButton);
    QCOMPARE(marks(), std::string("111"));
    QTest::mouseClick(form.BitBtn6, Qt::LeftButton);
    QCOMPARE(texts().size(), std::size_t{3});

    // With no search run, selecting an entry shows no results page.
    form.CheckListBox2->setCurrentRow(0);
    QCOMPARE(form.Splitter1->handleWidth(), 0);
    QVERIFY(!home.Exists("Cache/last_search.html"));
}

void TMainWindowTest::entriesAreDrawnInTheirColours() {
    TTestHome home;
    TTestServer server;
    server.Page("/dir/page.html", 200, "text/html", "<html><body>x</body></html>");
    TMainForm form;
    StartSearch(form, server.Url("/dir/page.html"), QString());
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    form.PageFound("http://127.0.0.1:1/elsewhere.html");
    form.PageFound(server.Url("/other.html"));
    const QColor highlight = form.CheckListBox2->palette().color(QPalette::Highlight);

    struct TCase {
        std::string Text;
        bool Selected;
        QColor Ink;
        QColor Paper;
    };
    const TCase cases[] = {
        {server.Url("/dir/page.html"), false, QColor(0, 0, 0), Qt::white},
        {server.Url("/other.html").replace(7, 9, "localhost"), false, QColor(0x66, 0, 0xFF),
         Qt::white},
        {"http://127.0.0.1:1/elsewhere.html", false, QColor(0, 0x33, 0x66), Qt::white},
        {"http://example.invalid/x", false, QColor(0x66, 0, 0xFF), Qt::white},
        // Selected, on the theme's highlight, each kind in its colour made readable there.
        {server.Url("/dir/page.html"), true, EntryTextColour(TEntryKind::UnderStartPath, highlight),
         highlight},
        {"http://127.0.0.1:1/elsewhere.html", true,
         EntryTextColour(TEntryKind::OnStartHost, highlight), highlight},
        {"http://example.invalid/x", true, EntryTextColour(TEntryKind::Elsewhere, highlight),
         highlight},
    };
    for (const TCase& test : cases) {
        form.CheckListBox2->clear();
        form.PageFound(test.Text);
        const std::set<QRgb> colours = EntryPixels(form, test.Selected);
        const std::set<QRgb> expected{test.Ink.rgb(), test.Paper.rgb()};
        QVERIFY2(colours == expected, test.Text.c_str());
    }
}

void TMainWindowTest::trayIconBlinksWhileASearchRuns() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    TTrayAnimation& animation = form.TrayAnimation();
    QVERIFY(!animation.Running());
    QCOMPARE(animation.ImageIndex(), 0);
    // One image: the image and an empty icon by turns.
    animation.Step();
    QCOMPARE(animation.ImageIndex(), 1);
    animation.Step();
    QCOMPARE(animation.ImageIndex(), 0);

    StartSearch(form, site.Server.Url("/"), QString());
    QVERIFY(animation.Running());
    animation.Step();
    QTest::mouseClick(form.BitBtn4, Qt::LeftButton);
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 20000));
    QVERIFY(!animation.Running());
    QCOMPARE(animation.ImageIndex(), 0);
}

void TMainWindowTest::sessionEventsShowInTheStatusLineButtonsAndProgress() {
    TTestHome home;
    // The texts of the language the window puts in force.
    delete new TMainForm;
    const std::string working = "   " + Constant("IS_WORKING");
    const std::string finishing = "    " + Constant("FINISHING");
    const std::string finished = Constant("IS_FINISHED");
    const std::string stopped = Constant("IS_STOPPED");
    const std::string nothing = " " + Constant("NOTHING_FOUND");
    const std::string failure = Constant("FERROR") + "http://site/x.html  Not Found";
    const std::string refusal = Constant("SITE_BUSY") + "http://site/";
    using TEvent = std::function<void(TMainForm&)>;
    const TEvent crawl = [](TMainForm& form) { form.SearchStarted(TSearchKind::Crawl); };
    const TEvent cache = [](TMainForm& form) { form.SearchStarted(TSearchKind::CacheSearch); };
    const TEvent stopping = [](TMainForm& form) { form.Stopping(); };
    const TEvent finish = [](TMainForm& form) { form.SearchFinished(); };
    const TEvent found = [](TMainForm& form) { form.PageFound("http://site/found.html"); };
    const auto status = [](const std::string& text) {
        return TEvent([text](TMainForm& form) { form.StatusChanged(text); });
    };
    struct TCase {
        const char* Name;
        std::vector<TEvent> Events;
        std::string Status;
        bool Running;
    };
    // The status line keeps what it said and the end is written around it: finished or
    // stopped, and that nothing was found when nothing was.
    const TCase cases[] = {
        {"crawl runs", {crawl}, working, true},
        {"stop pressed", {crawl, stopping}, working + finishing, true},
        {"stopped crawl",
         {crawl, stopping, finish},
         "     " + working + finishing + stopped + nothing,
         false},
        {"stopped crawl that found",
         {crawl, found, stopping, finish},
         "     " + working + finishing + stopped,
         false},
        {"crawl ended", {crawl, finish}, "     " + working + finished + nothing, false},
        {"crawl that found ended", {crawl, found, finish}, "     " + working + finished, false},
        {"failure, then the end",
         {crawl, status(failure), finish},
         "     " + failure + finished + nothing,
         false},
        {"a status, then the crawl", {status("a status"), crawl}, working, true},
        {"refused", {status(refusal)}, refusal, false},
        {"cache search ended", {cache, found, finish}, "     " + working + finished, false},
        {"second search", {crawl, stopping, finish, cache}, working, true},
        {"second search ended",
         {crawl, stopping, finish, cache, finish},
         "     " + working + finished + nothing,
         false},
    };
    for (const TCase& c : cases) {
        TMainForm form;
        for (const TEvent& event : c.Events) {
            event(form);
        }
        QVERIFY2(form.StatusLine->text() == ToQString(c.Status),
                 qPrintable(QString::fromUtf8(c.Name) + ": " + form.StatusLine->text()));
        QVERIFY2(form.BitBtn2->isEnabled() == !c.Running, c.Name);
        QVERIFY2(form.BitBtn4->isEnabled() == c.Running, c.Name);
        QVERIFY2(form.Panel3->isHidden() == !c.Running, c.Name);
        QVERIFY2(form.TrayAnimation().Running() == c.Running, c.Name);
    }

    // The progress lines: a crawl's two, a cache search's first one (the second keeps its text).
    TMainForm form;
    form.CrawlProgress(1, 22, 333, 4, 55, 6);
    QCOMPARE(form.Label12->text(),
             ToQString(Constant("IN_QUEUE") + "1   " + Constant("DONWLOADING") + "22   " +
                       Constant("TO_ANALYZE") + "333"));
    const QString second = ToQString(Constant("DONE") + "4   " + Constant("RETRIES") + "55   " +
                                     Constant("ERRORS") + "6");
    QCOMPARE(form.Label13->text(), second);
    form.CacheSearchProgress(3, 40);
    QCOMPARE(form.Label12->text(), ToQString(Constant("SPAGE") + "3/40"));
    QCOMPARE(form.Label13->text(), second);
}

void TMainWindowTest::sessionEventsFillTheListsAndAskInTheLanguage() {
    TTestHome home;
    TMainForm form;
    form.PageFound("http://b/");
    form.PageFound("http://a/");
    QCOMPARE(form.CheckListBox2->count(), 2);
    QCOMPARE(form.EntryText(0), std::string("http://a/"));
    form.Message("first line");
    form.Message("second line");
    QCOMPARE(form.ListBox1->count(), 2);
    QCOMPARE(form.ListBox1->item(1)->text(), QStringLiteral("second line"));

    // A new search: no results, the messages tab shown, the search tab in front; the messages
    // stay.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.SearchReset();
    QCOMPARE(form.CheckListBox2->count(), 0);
    QVERIFY(form.PageControl1->isTabVisible(form.PageControl1->indexOf(form.TabSheet4)));
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet2);
    QCOMPARE(form.ListBox1->count(), 2);

    form.HistoriesChanged({"http://new/", "http://old/"}, {"query"});
    QCOMPARE(form.ComboBox7->count(), 2);
    QCOMPARE(form.ComboBox7->itemText(1), QStringLiteral("http://old/"));
    QCOMPARE(form.ComboBox8->itemText(0), QStringLiteral("query"));

    // The cache question: its text ends in the page count; yes and no are the answers.
    for (const bool yes : {true, false}) {
        QString text;
        QString caption;
        AnswerNextMessageBox(yes ? QMessageBox::Yes : QMessageBox::No, &text, &caption);
        TCrawlRecord crawl;
        crawl.Pages = 7;
        QCOMPARE(form.AskUseCache(crawl), yes);
        QCOMPARE(text, ToQString(Constant("MBOX_CACHE_TEXT") + "7"));
        // A crawl whose date is known tells it on a line of its own.
        crawl.Ended = 86400;
        AnswerNextMessageBox(QMessageBox::No, &text, &caption);
        QVERIFY(!form.AskUseCache(crawl));
        QCOMPARE(text, ToQString(Constant("MBOX_CACHE_TEXT") + "7\r\n " +
                                 Constant("MBOX_CACHE_DATE") + "1970-01-02 00:00:00 UTC"));
        QCOMPARE(caption, ToQString(Constant("MBOX_CACHE_CAPT")));
    }
}

void TMainWindowTest::queryThatDoesNotCompileMarksTheBoxAndKeepsTheResults() {
    TTestHome home;
    TTestServer server;
    server.Page("/", 200, "text/html", "<html><body>some words</body></html>");
    TMainForm form;
    form.show();
    StartSearch(form, server.Url("/"), QStringLiteral("words"));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QCOMPARE(form.CheckListBox2->count(), 1);
    form.CheckListBox2->setCurrentRow(0);
    const QUrl shownPage = form.CppWebBrowser1->source();
    QVERIFY(!shownPage.isEmpty());
    const int requests = static_cast<int>(server.Requests().size());
    QLineEdit* edit = form.ComboBox8->lineEdit();
    const QPalette unmarked = edit->palette();
    const QColor text = unmarked.color(QPalette::Text);
    QPalette dark = form.ComboBox8->palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));

    struct TCase {
        const char* Name;
        QString Query;
        std::string Message;
        int Offset;        // in characters
        QString Selected;  // the query from the offset on
        bool DarkTheme;
    };
    const TCase cases[] = {
        {"closing parenthesis alone", QStringLiteral("wo)rds"), "unmatched closing parenthesis", 2,
         QStringLiteral(")rds"), false},
        {"quantifier out of order", QStringLiteral("x{2,1}y"),
         "numbers out of order in {} quantifier", 5, QStringLiteral("}y"), false},
        {"unclosed at the end", QStringLiteral("flood(["),
         "missing terminating ] for character class", 7, QString(), false},
        // Characters of the query: "€" is three bytes, the face two UTF-16 units.
        {"after wide characters", QString::fromUtf8("\u20ac\U0001F600)x"),
         "unmatched closing parenthesis", 2, QStringLiteral(")x"), false},
        {"dark theme", QStringLiteral("a)b"), "unmatched closing parenthesis", 1,
         QStringLiteral(")b"), true},
    };
    for (const TCase& c : cases) {
        const QPalette before = c.DarkTheme ? dark : unmarked;
        if (c.DarkTheme) {
            form.ComboBox8->setPalette(dark);
        }
        const int messages = form.ListBox1->count();
        form.CheckBox2->setChecked(true);
        StartSearch(form, server.Url("/"), c.Query);
        const QString line = ToQString(Constant("REGEXP_ERROR") + std::to_string(c.Offset) + "), " +
                                       c.Message + "!");

        QVERIFY2(!form.Session().SearchWorking(), c.Name);
        QVERIFY2(form.BitBtn2->isEnabled(), c.Name);
        QCOMPARE(static_cast<int>(server.Requests().size()), requests);
        QCOMPARE(form.StatusLine->text(), line);
        QCOMPARE(edit->toolTip(), line);
        QCOMPARE(form.ListBox1->count(), messages + 1);
        QCOMPARE(form.ListBox1->item(messages)->text(), line);
        // The box keeps the query, its text selected from where compiling failed.
        QCOMPARE(form.ComboBox8->currentText(), c.Query);
        QCOMPARE(edit->selectedText(), c.Selected);
        QCOMPARE(edit->cursorPosition(), static_cast<int>(c.Query.size()));
        // Marked red in the box's theme: a light base stays light, a dark one dark, and the
        // text keeps its colour.
        const QColor base = edit->palette().color(QPalette::Base);
        const QColor themeBase = before.color(QPalette::Base);
        QVERIFY2(base != themeBase, c.Name);
        QVERIFY2(base.red() > base.green() + 20 && base.red() > base.blue() + 20, c.Name);
        QVERIFY2((base.lightness() > 128) == (themeBase.lightness() > 128), c.Name);
        QCOMPARE(edit->palette().color(QPalette::Text), before.color(QPalette::Text));
        // The last search's results, page and histories are as they were.
        QCOMPARE(form.CheckListBox2->count(), 1);
        QCOMPARE(form.EntryText(0), server.Url("/"));
        QCOMPARE(form.CppWebBrowser1->source(), shownPage);
        QVERIFY2(!form.CppWebBrowser1->isHidden(), c.Name);
        QCOMPARE(form.ComboBox8->count(), 1);
        QCOMPARE(form.ComboBox8->itemText(0), QStringLiteral("words"));

        // An edit of the query takes the mark away.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->palette().color(QPalette::Base), themeBase);
        QVERIFY2(edit->toolTip().isEmpty(), c.Name);
        form.ComboBox8->setPalette(unmarked);
    }

    // So does switching off the regular expression, which makes any query compile.
    StartSearch(form, server.Url("/"), QStringLiteral("(x"));
    QVERIFY(edit->palette().color(QPalette::Base) != unmarked.color(QPalette::Base));
    form.CheckBox2->setChecked(false);
    QCOMPARE(edit->palette().color(QPalette::Base), unmarked.color(QPalette::Base));
    QVERIFY(edit->toolTip().isEmpty());
    QCOMPARE(edit->palette().color(QPalette::Text), text);
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::dispatcherRunsWorkOnTheMainThread() {
    TQtDispatcher dispatcher;
    QVERIFY(dispatcher.IsMainThread());

    // Synchronize from another thread runs on the main thread, in order with posted tasks, and
    // hands a failure back to the caller.
    std::vector<int> order;
    std::atomic<bool> threadsAsExpected{true};
    std::string failure;
    std::thread worker([&] {
        threadsAsExpected = !dispatcher.IsMainThread();
        dispatcher.Post([&] { order.push_back(1); });
        dispatcher.Synchronize([&] {
            threadsAsExpected = threadsAsExpected && dispatcher.IsMainThread();
            order.push_back(2);
        });
        try {
            dispatcher.Synchronize([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
    });
    QVERIFY(WaitFor([&] { return !failure.empty(); }, 5000));
    worker.join();
    QCOMPARE(order, (std::vector<int>{1, 2}));
    QVERIFY(threadsAsExpected);
    QCOMPARE(failure, std::string("handler failed"));

    // A posted task that throws goes to the error hook; the two tasks after it still run, with
    // nothing else waking the loop.
    std::vector<std::string> reports;
    dispatcher.SetErrorHook([&](const std::string& what) { reports.push_back(what); });
    std::vector<int> after;
    std::thread poster([&] {
        dispatcher.Post([] { throw std::runtime_error("task failed"); });
        dispatcher.Post([&] { after.push_back(1); });
        dispatcher.Post([&] { after.push_back(2); });
    });
    poster.join();
    QVERIFY(WaitFor([&] { return after.size() == 2; }, 5000));
    QCOMPARE(after, (std::vector<int>{1, 2}));
    QCOMPARE(reports, std::vector<std::string>{"task failed"});

    // A task that runs a loop of its own (as a dialog does) holds back none of the tasks queued
    // after it.
    bool laterRan = false;
    bool seenInside = false;
    dispatcher.Post([&] { seenInside = WaitFor([&] { return laterRan; }, 5000); });
    dispatcher.Post([&] { laterRan = true; });
    QVERIFY(WaitFor([&] { return laterRan; }, 10000));
    QVERIFY(seenInside);

    // A timer runs until stopped, also when its own task stops it.
    int ticks = 0;
    int timer = 0;
    timer = dispatcher.StartTimer(1, [&] {
        if (++ticks == 3) {
            dispatcher.StopTimer(timer);
        }
    });
    QTest::qWait(100);
    QCOMPARE(ticks, 3);

    // Shutdown releases a thread waiting in Synchronize without running its task. The main
    // thread runs no loop while the worker queues its task, so the task waits until the shutdown.
    std::atomic<bool> ran{false};
    std::thread blocked([&] { dispatcher.Synchronize([&] { ran = true; }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    dispatcher.Shutdown();
    blocked.join();
    QTest::qWait(20);
    QVERIFY(!ran);
}

void TMainWindowTest::robotsRateAndAgentShowSaveAndDiscard() {
    TTestHome home;
    {
        // No settings file: robots.txt not obeyed, no rate limit, the usual agent, and the
        // program's own agent offered last in the list.
        TMainForm form;
        QVERIFY(!form.CheckBox5->isChecked());
        QCOMPARE(form.Edit10->text(), QStringLiteral("0"));
        QCOMPARE(form.ComboBox9->currentText(), ToQString(DefaultAgent));
        QVERIFY(!form.HttpScan2().ObeyRobotsTxt());
        QCOMPARE(form.HttpScan2().MaxRequestsPerSecond(), 0.0);
        QCOMPARE(form.HttpScan2().Agent(), std::string(DefaultAgent));
        const std::vector<std::string> agents = OfferedAgents();
        QCOMPARE(form.ComboBox9->count(), static_cast<int>(agents.size()));
        for (int i = 0; i < form.ComboBox9->count(); ++i) {
            QCOMPARE(form.ComboBox9->itemText(i), ToQString(agents[static_cast<std::size_t>(i)]));
        }
        QCOMPARE(form.ComboBox9->itemText(form.ComboBox9->count() - 1), ToQString(ProgramAgent()));
        QVERIFY(!form.BitBtn8->isEnabled());
    }
    QVERIFY(home.FileText("sitewend.ini").find("REQUESTS_PER_SECOND=0\n") != std::string::npos);

    home.WriteSettings(
        "[Download]\nOBEY_ROBOTS=1\nREQUESTS_PER_SECOND=0,5\nUSER_AGENT=Probe/1.0\n");
    {
        TMainForm form;
        // The stored values, in the controls and the crawler, and nothing to save.
        const auto expectStored = [&form] {
            QVERIFY(form.CheckBox5->isChecked());
            QCOMPARE(form.Edit10->text(), QStringLiteral("0.5"));
            QCOMPARE(form.ComboBox9->currentText(), QStringLiteral("Probe/1.0"));
            QVERIFY(form.HttpScan2().ObeyRobotsTxt());
            QCOMPARE(form.HttpScan2().MaxRequestsPerSecond(), 0.5);
            QCOMPARE(form.HttpScan2().Agent(), std::string("Probe/1.0"));
            QVERIFY(!form.BitBtn8->isEnabled());
        };
        expectStored();
        if (QTest::currentTestFailed()) {
            return;
        }

        // Every change reaches the crawler at once and enables save and discard.
        form.CheckBox5->setChecked(false);
        QVERIFY(!form.HttpScan2().ObeyRobotsTxt());
        QVERIFY(form.BitBtn8->isEnabled());
        QVERIFY(form.BitBtn9->isEnabled());
        form.Edit10->clear();
        QTest::keyClicks(form.Edit10, QStringLiteral("2,5"));
        QCOMPARE(form.HttpScan2().MaxRequestsPerSecond(), 2.5);
        form.Edit10->setText(QStringLiteral("fast"));
        QCOMPARE(form.HttpScan2().MaxRequestsPerSecond(), 0.0);
        form.ComboBox9->setCurrentIndex(form.ComboBox9->count() - 1);
        QCOMPARE(form.ComboBox9->currentText(), ToQString(ProgramAgent()));
        QCOMPARE(form.HttpScan2().Agent(), ProgramAgent());
        form.ComboBox9->setEditText(QString());
        QCOMPARE(form.HttpScan2().Agent(), std::string(DefaultAgent));

        // Discard: the stored values again, in the controls and the crawler.
        QTest::mouseClick(form.BitBtn9, Qt::LeftButton);
        expectStored();
        if (QTest::currentTestFailed()) {
            return;
        }

        // Save: the new values in the file; a rate that is no number is stored as no limit.
        form.CheckBox5->setChecked(false);
        form.Edit10->setText(QStringLiteral("many"));
        form.ComboBox9->setCurrentIndex(form.ComboBox9->count() - 1);
        QTest::mouseClick(form.BitBtn8, Qt::LeftButton);
        QVERIFY(!form.BitBtn8->isEnabled());
        const std::string saved = home.FileText("sitewend.ini");
        QVERIFY(saved.find("OBEY_ROBOTS=0\n") != std::string::npos);
        QVERIFY(saved.find("REQUESTS_PER_SECOND=0\n") != std::string::npos);
        QVERIFY(saved.find("USER_AGENT=" + ProgramAgent() + "\n") != std::string::npos);

        // A change left unsaved is written at exit.
        form.Edit10->setText(QStringLiteral("0,25"));
        form.CheckBox5->setChecked(true);
        QVERIFY(form.BitBtn8->isEnabled());
    }
    const std::string atExit = home.FileText("sitewend.ini");
    QVERIFY(atExit.find("REQUESTS_PER_SECOND=0.25\n") != std::string::npos);
    QVERIFY(atExit.find("OBEY_ROBOTS=1\n") != std::string::npos);
    TMainForm again;
    QVERIFY(again.CheckBox5->isChecked());
    QCOMPARE(again.Edit10->text(), QStringLiteral("0.25"));
    QCOMPARE(again.ComboBox9->currentText(), ToQString(ProgramAgent()));
    QCOMPARE(again.HttpScan2().MaxRequestsPerSecond(), 0.25);
    QCOMPARE(again.HttpScan2().Agent(), ProgramAgent());
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::robotsRateAndAgentReachTheCrawl() {
    TTestHome home;
    TTestServer server;
    server.Page("/robots.txt", 200, "text/plain", "User-agent: *\nDisallow: /private/\n");
    server.Page("/", 200, "text/html",
                "<html><body>word <a href='/open.html'>open</a> "
                "<a href='/private/secret.html'>secret</a></body></html>");
    server.Page("/open.html", 200, "text/html", "<html><body>word open</body></html>");
    server.Page("/private/secret.html", 200, "text/html", "<html><body>word secret</body></html>");

    TMainForm form;
    form.RadioGroup1->SetItemIndex(0);
    form.RadioGroup1Click();
    form.CheckBox5->setChecked(true);
    form.ComboBox9->setCurrentIndex(form.ComboBox9->count() - 1);
    StartSearch(form, server.Url("/"), QStringLiteral("word"));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 60000));

    // robots.txt was asked first and its rule kept the private page from being fetched; every
    // request named the program.
    QCOMPARE(server.Hits("/robots.txt"), 1);
    QCOMPARE(server.Hits("/open.html"), 1);
    QCOMPARE(server.Hits("/private/secret.html"), 0);
    const std::vector<TSeenRequest> requests = server.Requests();
    QVERIFY(!requests.empty());
    QCOMPARE(requests.front().Path, std::string("/robots.txt"));
    for (const TSeenRequest& request : requests) {
        QCOMPARE(request.Header("User-Agent"), ProgramAgent());
    }
    std::set<std::string> listed;
    for (int i = 0; i < form.CheckListBox2->count(); ++i) {
        listed.insert(form.EntryText(i));
    }
    QCOMPARE(listed, (std::set<std::string>{server.Url("/"), server.Url("/open.html")}));
}

void TMainWindowTest::robotsRateAndAgentControlsSpeakEveryLanguage() {
    TTestHome home;
    home.AddLanguageFile("english.lng");
    home.AddLanguageFile("russian.lng");
    home.WriteSettings("[Main]\nLANGUAGE_ID=1058\n");
    TMainForm form;
    const auto label = [&form](const char* name) {
        const auto* widget = form.findChild<QLabel*>(QString::fromLatin1(name));
        return widget != nullptr ? widget->text() : QStringLiteral("(missing)");
    };
    // The language list holds the built-in language, then the files in the order of their names.
    const struct {
        int Entry;
        int Id;
        const char* Robots;
        const char* Rate;
        const char* Agent;
    } languages[] = {
        {0, 1058, "дотримуватися robots.txt", "запитів/с на хост :", "Агент користувача"},
        {1, 1033, "obey robots.txt", "requests/s per host:", "User agent"},
        {2, 1049, "соблюдать robots.txt", "запросов/с на хост:", "Агент пользователя"},
        {0, 1058, "дотримуватися robots.txt", "запитів/с на хост :", "Агент користувача"},
    };
    for (const auto& language : languages) {
        form.ComboBox6->setCurrentIndex(language.Entry);
        QCOMPARE(LangManager().LanguageID(), language.Id);
        QCOMPARE(form.CheckBox5->text(), QString::fromUtf8(language.Robots));
        QCOMPARE(label("Label19"), QString::fromUtf8(language.Rate));
        QCOMPARE(form.GroupBox6->title(), QString::fromUtf8(language.Agent));
        QVERIFY(form.CheckBox5->toolTip().contains(QStringLiteral("robots.txt")));
        QVERIFY(form.Edit10->toolTip().contains(QStringLiteral("0.5")) ||
                form.Edit10->toolTip().contains(QStringLiteral("0,5")));
        QVERIFY(form.ComboBox9->toolTip().contains(QStringLiteral("User-Agent")));
    }
}

void TMainWindowTest::searchOptionControlsSpeakEveryLanguage() {
    TTestHome home;
    home.AddLanguageFile("english.lng");
    home.AddLanguageFile("russian.lng");
    home.WriteSettings("[Main]\nLANGUAGE_ID=1058\n");
    TMainForm form;
    form.show();

    // The controls, by their names: the options beside the regular-expression box on the search
    // panel, the box of more queries under the query box, the default encoding in the search
    // frame of the settings page.
    QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("CheckBox6")), form.CheckBox6);
    QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("CheckBox7")), form.CheckBox7);
    QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("CheckBox8")), form.CheckBox8);
    QCOMPARE(form.findChild<QPlainTextEdit*>(QStringLiteral("Memo2")), form.Memo2);
    QCOMPARE(form.findChild<QComboBox*>(QStringLiteral("ComboBox10")), form.ComboBox10);
    auto* label20 = form.findChild<QLabel*>(QStringLiteral("Label20"));
    QVERIFY(label20 != nullptr);
    for (QWidget* widget : std::initializer_list<QWidget*>{form.CheckBox6, form.CheckBox7,
                                                           form.CheckBox8, form.Memo2}) {
        QVERIFY2(form.Panel1->isAncestorOf(widget), qPrintable(widget->objectName()));
        QVERIFY2(widget->isVisible(), qPrintable(widget->objectName()));
    }
    QVERIFY(form.GroupBox2->isAncestorOf(form.ComboBox10));
    QVERIFY(form.GroupBox2->isAncestorOf(label20));
    const QPoint query = form.ComboBox8->mapTo(form.Panel1, QPoint(0, 0));
    const QPoint memo = form.Memo2->mapTo(form.Panel1, QPoint(0, 0));
    QCOMPARE(memo.x(), query.x());
    QVERIFY(memo.y() >= query.y() + form.ComboBox8->height());
    // Two to three lines high, and whole inside the panel.
    const int lineHeight = form.Memo2->fontMetrics().lineSpacing();
    QVERIFY(form.Memo2->height() >= 2 * lineHeight);
    QVERIFY(form.Memo2->height() <= 4 * lineHeight);
    QVERIFY(memo.y() + form.Memo2->height() <= form.Panel1->height());
    for (QCheckBox* box : {form.CheckBox2, form.CheckBox6, form.CheckBox7, form.CheckBox8}) {
        const QPoint place = box->mapTo(form.Panel1, QPoint(0, 0));
        QVERIFY2(place.y() + box->height() <= form.Panel1->height(), qPrintable(box->objectName()));
        QCOMPARE(place.x(), form.CheckBox2->mapTo(form.Panel1, QPoint(0, 0)).x());
    }

    // The settings page, one row higher now, scrolls rather than squeezing its frames into the
    // window's designed height.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    // The layouts of a page shown now are set when the loop runs.
    QApplication::processEvents();
    for (QWidget* frame : std::initializer_list<QWidget*>{form.GroupBox1, form.GroupBox2,
                                                          form.GroupBox3, form.GroupBox5}) {
        QVERIFY2(frame->height() >= frame->minimumSizeHint().height(),
                 qPrintable(frame->objectName()));
    }
    form.PageControl1->setCurrentWidget(form.TabSheet2);

    // As a first start shows them: match case, whole words and pages without off, no more
    // queries, windows-1252 first among the encodings offered.
    QVERIFY(!form.CheckBox6->isChecked());
    QVERIFY(!form.CheckBox7->isChecked());
    QVERIFY(!form.CheckBox8->isChecked());
    QVERIFY(form.Memo2->toPlainText().isEmpty());
    QVERIFY(form.ComboBox10->isEditable());
    QCOMPARE(form.ComboBox10->currentText(), QStringLiteral("windows-1252"));
    const std::vector<std::string> offered = OfferedEncodings();
    QCOMPARE(form.ComboBox10->count(), static_cast<int>(offered.size()));
    for (int i = 0; i < form.ComboBox10->count(); ++i) {
        QCOMPARE(form.ComboBox10->itemText(i), ToQString(offered[static_cast<std::size_t>(i)]));
    }

    const struct {
        int Entry;
        int Id;
        const char* MatchCase;
        const char* WholeWords;
        const char* Without;
        const char* Placeholder;
        const char* Encoding;
    } languages[] = {
        {0, 1058, "Враховувати регістр", "Цілі слова", "Сторінки без запиту",
         "Ще запити, по одному в рядку", "кодування за замовчуванням :"},
        {1, 1033, "Match case", "Whole words", "Pages without the query",
         "More queries, one per line", "default encoding:"},
        {2, 1049, "Учитывать регистр", "Целые слова", "Страницы без запроса",
         "Ещё запросы, по одному в строке", "кодировка по умолчанию:"},
        {0, 1058, "Враховувати регістр", "Цілі слова", "Сторінки без запиту",
         "Ще запити, по одному в рядку", "кодування за замовчуванням :"},
    };
    for (const auto& language : languages) {
        form.ComboBox6->setCurrentIndex(language.Entry);
        QCOMPARE(LangManager().LanguageID(), language.Id);
        QCOMPARE(form.CheckBox6->text(), QString::fromUtf8(language.MatchCase));
        QCOMPARE(form.CheckBox7->text(), QString::fromUtf8(language.WholeWords));
        QCOMPARE(form.CheckBox8->text(), QString::fromUtf8(language.Without));
        QCOMPARE(form.Memo2->placeholderText(), QString::fromUtf8(language.Placeholder));
        QCOMPARE(label20->text(), QString::fromUtf8(language.Encoding));
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 form.CheckBox6, form.CheckBox7, form.CheckBox8, form.Memo2, form.ComboBox10}) {
            QVERIFY2(!widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
        }
        // The encodings are names, not texts of a language.
        QCOMPARE(form.ComboBox10->count(), static_cast<int>(offered.size()));
    }
    QCOMPARE(Constant("QUERY"), std::string("Запит"));
    QVERIFY(!Constant("NO_QUERY_IN_PAGE").empty());
}

void TMainWindowTest::matchCaseWholeWordsAndEncodingAreStoredSettings() {
    TTestHome home;
    const std::size_t offered = OfferedEncodings().size();
    home.WriteSettings("[Search]\nMATCH_CASE=1\nWHOLE_WORDS=1\nDEFAULT_ENCODING=cp866\n");
    {
        TMainForm form;
        // The stored values, the encoding by its canonical name and offered beside the others;
        // nothing to save.
        const auto expectStored = [&form, offered] {
            QVERIFY(form.CheckBox6->isChecked());
            QVERIFY(form.CheckBox7->isChecked());
            QCOMPARE(form.ComboBox10->currentText(), QStringLiteral("IBM866"));
            QCOMPARE(form.ComboBox10->count(), static_cast<int>(offered) + 1);
            QCOMPARE(form.ComboBox10->findText(QStringLiteral("IBM866")),
                     static_cast<int>(offered));
            QVERIFY(!form.BitBtn8->isEnabled());
        };
        expectStored();
        if (QTest::currentTestFailed()) {
            return;
        }

        // A change of either box or of the encoding enables save and discard.
        for (QWidget* control :
             std::initializer_list<QWidget*>{form.CheckBox6, form.CheckBox7, form.ComboBox10}) {
            if (control == form.ComboBox10) {
                form.ComboBox10->setEditText(QStringLiteral("UTF-8"));
            } else {
                static_cast<QCheckBox*>(control)->setChecked(false);
            }
            QVERIFY2(form.BitBtn8->isEnabled(), qPrintable(control->objectName()));
            QVERIFY2(form.BitBtn9->isEnabled(), qPrintable(control->objectName()));
            QTest::mouseClick(form.BitBtn9, Qt::LeftButton);
            expectStored();
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Pages without the query and the more queries belong to one search: no setting.
        form.CheckBox8->setChecked(true);
        QTest::keyClicks(form.Memo2, QStringLiteral("more"));
        QVERIFY(!form.BitBtn8->isEnabled());

        // Save: the file holds the new values, the encoding as its canonical name.
        form.CheckBox7->setChecked(false);
        form.ComboBox10->setEditText(QStringLiteral(" koi8-r"));
        QTest::mouseClick(form.BitBtn8, Qt::LeftButton);
        QVERIFY(!form.BitBtn8->isEnabled());
        const std::string saved = home.FileText("sitewend.ini");
        QVERIFY(saved.find("MATCH_CASE=1\n") != std::string::npos);
        QVERIFY(saved.find("WHOLE_WORDS=0\n") != std::string::npos);
        QVERIFY(saved.find("DEFAULT_ENCODING=KOI8-R\n") != std::string::npos);
        QVERIFY(saved.find("more") == std::string::npos);

        // A change left unsaved is written at exit.
        form.CheckBox6->setChecked(false);
        form.ComboBox10->setCurrentIndex(form.ComboBox10->findText(QStringLiteral("UTF-8")));
        QVERIFY(form.BitBtn8->isEnabled());
    }
    const std::string atExit = home.FileText("sitewend.ini");
    QVERIFY(atExit.find("MATCH_CASE=0\n") != std::string::npos);
    QVERIFY(atExit.find("DEFAULT_ENCODING=UTF-8\n") != std::string::npos);
    TMainForm again;
    QVERIFY(!again.CheckBox6->isChecked());
    QVERIFY(!again.CheckBox7->isChecked());
    QVERIFY(!again.CheckBox8->isChecked());
    QCOMPARE(again.ComboBox10->currentText(), QStringLiteral("UTF-8"));
    QCOMPARE(again.ComboBox10->count(), static_cast<int>(offered));
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::searchButtonPassesTheQueriesAndOptions() {
    TTestServer server;
    server.Page("/", 200, "text/html",
                "<html><body>start <a href='/a.html'>a</a> <a href='/b.html'>b</a> "
                "<a href='/c.html'>c</a></body></html>");
    server.Page("/a.html", 200, "text/html", "<html><body>Kyiv is a capital</body></html>");
    server.Page("/b.html", 200, "text/html", "<html><body>the kyivan bakery</body></html>");
    server.Page("/c.html", 200, "text/html", "<html><body>nothing else here</body></html>");

    struct TCase {
        const char* Name;
        QString Query;
        QString Memo;  // Memo2 as typed
        bool MatchCase;
        bool WholeWords;
        bool Without;
        QString Encoding;  // ComboBox10 as typed; empty: left alone
        std::vector<std::string> Queries;
        std::set<std::string> Listed;  // paths
        std::string Charset;
    };
    const TCase cases[] = {
        {"defaults: any case, in words",
         "kyiv",
         "",
         false,
         false,
         false,
         "",
         {"kyiv"},
         {"/a.html", "/b.html"},
         "windows-1252"},
        {"match case", "kyiv", "", true, false, false, "", {"kyiv"}, {"/b.html"}, "windows-1252"},
        {"whole words", "kyiv", "", false, true, false, "", {"kyiv"}, {"/a.html"}, "windows-1252"},
        {"more queries, blank lines skipped",
         "kyiv",
         "\n  \nnothing\n\t\nzzz\n",
         false,
         true,
         false,
         "",
         {"kyiv", "nothing", "zzz"},
         {"/a.html", "/c.html"},
         "windows-1252"},
        // With its blanks kept the line matches nowhere; trimmed it would find the bakery.
        {"lines as typed",
         "capital",
         "  kyivan",
         false,
         false,
         false,
         "",
         {"capital", "  kyivan"},
         {"/a.html"},
         "windows-1252"},
        {"pages without the query",
         "kyiv",
         "",
         false,
         false,
         true,
         "",
         {"kyiv"},
         {"/", "/c.html"},
         "windows-1252"},
        {"pages without any query",
         "kyiv",
         "nothing",
         false,
         false,
         true,
         "",
         {"kyiv", "nothing"},
         {"/"},
         "windows-1252"},
        {"default encoding",
         "kyiv",
         "",
         false,
         false,
         false,
         "koi8-r",
         {"kyiv"},
         {"/a.html", "/b.html"},
         "KOI8-R"},
    };
    for (const TCase& c : cases) {
        TTestHome home;
        TMainForm form;
        form.RadioGroup1->SetItemIndex(0);
        form.RadioGroup1Click();
        form.CheckBox6->setChecked(c.MatchCase);
        form.CheckBox7->setChecked(c.WholeWords);
        form.CheckBox8->setChecked(c.Without);
        form.Memo2->setPlainText(c.Memo);
        if (!c.Encoding.isEmpty()) {
            form.ComboBox10->setEditText(c.Encoding);
        }
        StartSearch(form, server.Url("/"), c.Query);
        QVERIFY2(WaitFor([&] { return !form.Session().SearchWorking(); }, 60000), c.Name);

        TPageMatcher& matcher = form.Session().Matcher();
        QVERIFY2(matcher.Queries().Queries == c.Queries, c.Name);
        QVERIFY2(!matcher.Queries().IsRegex, c.Name);
        QVERIFY2(matcher.Queries().MatchCase == c.MatchCase, c.Name);
        QVERIFY2(matcher.Queries().WholeWords == c.WholeWords, c.Name);
        QVERIFY2(form.Session().ListsPagesWithout() == c.Without, c.Name);
        QVERIFY2(matcher.DefaultCharset == c.Charset, c.Name);
        std::set<std::string> listed;
        for (int i = 0; i < form.CheckListBox2->count(); ++i) {
            listed.insert(form.EntryText(i));
        }
        std::set<std::string> expected;
        for (const std::string& path : c.Listed) {
            expected.insert(server.Url(path));
        }
        QVERIFY2(listed == expected, c.Name);
        // The boxes keep what was typed.
        QCOMPARE(form.Memo2->toPlainText(), c.Memo);

        // A page listed for having no hit shows a results page that says so.
        if (c.Without) {
            form.CheckListBox2->setCurrentRow(0);
            const std::string page = home.FileText("Cache/last_search.html");
            QVERIFY2(page.find(Constant("NO_QUERY_IN_PAGE")) != std::string::npos, c.Name);
            QVERIFY2(page.find(form.EntryText(0)) != std::string::npos, c.Name);
            QVERIFY2(form.CppWebBrowser1->toPlainText().contains(
                         ToQString(Constant("NO_QUERY_IN_PAGE"))),
                     c.Name);
        }
        QVERIFY2(!home.Exists("errors.log"), c.Name);
    }
}

void TMainWindowTest::refusedMoreQueryMarksItsLineAndAnyOptionUnmarks() {
    TTestHome home;
    TTestServer server;
    server.Page("/", 200, "text/html", "<html><body>some words</body></html>");
    TMainForm form;
    form.show();
    QLineEdit* edit = form.ComboBox8->lineEdit();
    const QColor queryBase = edit->palette().color(QPalette::Base);
    const QColor memoBase = form.Memo2->palette().color(QPalette::Base);
    const QString memoHint = form.Memo2->toolTip();
    QVERIFY(!memoHint.isEmpty());
    const auto marked = [](QWidget* box, const QColor& unmarked) {
        const QColor base = box->palette().color(QPalette::Base);
        return base != unmarked && base.red() > base.green() + 20 && base.red() > base.blue() + 20;
    };

    // The third query (the second line of more queries, after a blank one) does not compile:
    // its line is marked and selected from where compiling failed; the query box is not.
    form.CheckBox2->setChecked(true);
    form.Memo2->setPlainText(QStringLiteral("alpha\n\nbe)ta\n"));
    StartSearch(form, server.Url("/"), QStringLiteral("words"));
    QVERIFY(!form.Session().SearchWorking());
    QCOMPARE(server.Hits("/"), 0);
    QVERIFY(marked(form.Memo2, memoBase));
    QCOMPARE(edit->palette().color(QPalette::Base), queryBase);
    const QString line = form.StatusLine->text();
    QVERIFY2(line.startsWith(ToQString(Constant("REGEXP_ERROR") + "2)")), qPrintable(line));
    QVERIFY2(line.contains(ToQString(Constant("QUERY") + " 3")), qPrintable(line));
    QCOMPARE(form.Memo2->viewport()->toolTip(), line);
    QCOMPARE(form.Memo2->textCursor().selectedText(), QStringLiteral(")ta"));
    QCOMPARE(form.Memo2->textCursor().block().blockNumber(), 2);
    QCOMPARE(form.ComboBox8->currentText(), QStringLiteral("words"));

    // An edit of the more queries takes the mark away, and the box's hint stays.
    QTest::keyClick(form.Memo2, Qt::Key_Backspace);
    QCOMPARE(form.Memo2->palette().color(QPalette::Base), memoBase);
    QVERIFY(form.Memo2->viewport()->toolTip().isEmpty());
    QCOMPARE(form.Memo2->toolTip(), memoHint);

    // So does a change of any option of how the queries are read, for either box.
    for (QCheckBox* option : {form.CheckBox6, form.CheckBox7, form.CheckBox8}) {
        for (const bool inMemo : {true, false}) {
            form.Memo2->setPlainText(inMemo ? QStringLiteral("(x") : QString());
            StartSearch(form, server.Url("/"),
                        inMemo ? QStringLiteral("words") : QStringLiteral("(x"));
            QWidget* box = inMemo ? static_cast<QWidget*>(form.Memo2) : static_cast<QWidget*>(edit);
            const QColor base = inMemo ? memoBase : queryBase;
            QVERIFY2(marked(box, base), qPrintable(option->objectName()));
            option->setChecked(!option->isChecked());
            QVERIFY2(box->palette().color(QPalette::Base) == base,
                     qPrintable(option->objectName()));
        }
    }
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::undeclaredWindows1251PageIsFoundInAnyCaseAndShownInUtf8() {
    TTestHome home;
    TTestServer server;
    // Russian text in windows-1251, its charset named nowhere: not in the header, not in a meta
    // tag, no byte order mark.
    const std::string bytes = Windows1251Of(QString::fromUtf8(
        "<html><head><title>Города России</title></head><body><p>Столица России — город Москва, "
        "крупнейший город страны и один из самых больших городов Европы. В городе живёт больше "
        "двенадцати миллионов человек. Здесь находятся Кремль, Красная площадь и множество "
        "музеев, театров и парков.</p><a href='/other.html'>1</a> <a href='/declared.html'>2</a>"
        "</body></html>"));
    QVERIFY(bytes.find(ToStdString(QString::fromUtf8("Москва"))) == std::string::npos);
    server.Page("/", 200, "text/html", bytes);
    server.Page("/other.html", 200, "text/html",
                Windows1251Of(QString::fromUtf8("<html><body>Киев и Минск</body></html>")));
    // A charset in the header outweighs a wrong meta tag, in the search and on the results page
    // alike.
    server.Page("/declared.html", 200, "text/html; charset=windows-1251",
                Windows1251Of(QString::fromUtf8("<html><head><meta charset='koi8-r'></head>"
                                                "<body>Река Москва течёт через город.</body>"
                                                "</html>")));

    // No setting changed: the query typed in lower case.
    TMainForm form;
    form.show();
    StartSearch(form, server.Url("/"), QString::fromUtf8("москва"));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 60000));
    QCOMPARE(server.Hits("/other.html"), 1);
    QCOMPARE(form.CheckListBox2->count(), 2);
    QCOMPARE(form.EntryText(0), server.Url("/"));
    QCOMPARE(form.EntryText(1), server.Url("/declared.html"));

    form.CheckListBox2->setCurrentRow(0);
    const std::string page = home.FileText("Cache/last_search.html");
    // The hit as found, in its context, all in UTF-8.
    const std::string hit = ToStdString(QString::fromUtf8(
        "город&nbsp;<b><font color='#660066'>Москва</font></b>,&nbsp;крупнейший&nbsp;город"));
    QVERIFY2(page.find(hit) != std::string::npos, page.c_str());
    QVERIFY(page.find(Windows1251Of(QString::fromUtf8("Москва"))) == std::string::npos);
    // The results pane reads the page as UTF-8.
    const QString shown = form.CppWebBrowser1->toPlainText();
    QVERIFY2(shown.contains(QString::fromUtf8("город Москва, крупнейший")), qPrintable(shown));

    form.CheckListBox2->setCurrentRow(1);
    const std::string declared = home.FileText("Cache/last_search.html");
    QVERIFY2(declared.find(ToStdString(QString::fromUtf8(
                 "Река&nbsp;<b><font color='#660066'>Москва</font></b>&nbsp;течёт"))) !=
                 std::string::npos,
             declared.c_str());
    QVERIFY(form.CppWebBrowser1->toPlainText().contains(QString::fromUtf8("Река Москва течёт")));
    QVERIFY(!home.Exists("errors.log"));
}

void TMainWindowTest::enterSearchesTheQueryAsTypedNotAnOfferedItem() {
    TTestHome home;
    TTestServer server;
    server.Page("/", 200, "text/html", "<html><body>flood([ flood</body></html>");
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    StartSearch(form, server.Url("/"), QStringLiteral("flood(["));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QCOMPARE(form.ComboBox8->itemText(0), QStringLiteral("flood(["));

    // A history entry that begins with the typed text is offered in a popup, never written into
    // the box, and one Enter (where the keyboard is: on the popup when it is open) searches the
    // text as typed, in its case; the search goes to the cache.
    struct TCase {
        QString Typed;
        bool Offered;
        QStringList History;
    };
    const TCase cases[] = {
        {QStringLiteral("flood"), true, {QStringLiteral("flood"), QStringLiteral("flood([")}},
        // The history holds one entry of a text in any case: the newest.
        {QStringLiteral("FLOOD(["), false, {QStringLiteral("FLOOD(["), QStringLiteral("flood")}},
    };
    QLineEdit* edit = form.ComboBox8->lineEdit();
    QAbstractItemView* popup = form.ComboBox8->completer()->popup();
    for (const TCase& c : cases) {
        edit->clear();
        edit->setFocus();
        QTest::keyClicks(edit, c.Typed);
        QCOMPARE(form.ComboBox8->currentText(), c.Typed);
        QCOMPARE(popup->isVisible(), c.Offered);
        AnswerNextMessageBox(QMessageBox::Yes);
        QTest::keyClick(c.Offered ? static_cast<QWidget*>(popup) : edit, Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
        QCOMPARE(form.ComboBox8->currentText(), c.Typed);
        QStringList history;
        for (int i = 0; i < form.ComboBox8->count(); ++i) {
            history.append(form.ComboBox8->itemText(i));
        }
        QCOMPARE(history, c.History);
    }
}

void TMainWindowTest::escapeStopsARunningSearchAndCtrlQAsksMeanwhile() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    StartSearch(form, site.Server.Url("/"), QStringLiteral("slow"));
    QVERIFY(form.Session().SearchWorking());

    // Ctrl+Q asks as closing does; cancelled, the search goes on.
    QString text;
    AnswerNextMessageBox(QMessageBox::Cancel, &text);
    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(text, ToQString(Constant("MBOX_QUIT_TEXT")));
    QVERIFY(form.isVisible());
    QVERIFY(form.Session().SearchWorking());

    // The offscreen platform does not give the window back its activation after the question.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.StatusLine->text().endsWith(ToQString(Constant("FINISHING"))));
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 20000));
    QVERIFY(form.Session().State() == TSearchState::Idle);
    QVERIFY(form.BitBtn2->isEnabled());
    QCOMPARE(site.Server.Hits("/next.html"), 0);
    QVERIFY(form.isVisible());
}

void TMainWindowTest::f1OpensHelpAndCtrlQClosesWhenIdle() {
    TTestHome home;
    TMainForm form;
    TOpenedUrls opened(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Esc with no search running does nothing.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QVERIFY(opened.Urls.empty());

    QTest::keyClick(&form, Qt::Key_F1);
    QCOMPARE(opened.Urls.size(), std::size_t{1});
    QVERIFY2(opened.Urls[0].toLocalFile().endsWith(QStringLiteral("/index.html")),
             qPrintable(opened.Urls[0].toString()));
    QVERIFY(opened.Urls[0].toLocalFile().contains(QStringLiteral("/Docs/")));

    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!form.isVisible());
}

void TMainWindowTest::buttonsHaveOneMnemonicEachInEveryLanguage() {
    TTestHome home;
    home.AddLanguageFile("english.lng");
    home.AddLanguageFile("russian.lng");
    TMainForm form;
    TOpenedUrls opened(form);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const std::vector<std::vector<QAbstractButton*>> groups{
        {form.BitBtn2, form.BitBtn4, form.BitBtn7, form.BitBtn3, form.BitBtn6},
        {form.BitBtn1, form.BitBtn8, form.BitBtn9}};
    QCOMPARE(form.ComboBox6->count(), 3);
    for (int language = 0; language < form.ComboBox6->count(); ++language) {
        form.ComboBox6->setCurrentIndex(language);
        for (const auto& group : groups) {
            std::set<int> keys;
            for (const QAbstractButton* button : group) {
                const QString text = button->text();
                const QKeySequence key = QKeySequence::mnemonic(text);
                const QString where = form.ComboBox6->currentText() + ": " + text;
                QVERIFY2(!key.isEmpty() && text.count(QLatin1Char('&')) == 1, qPrintable(where));
                QVERIFY2(keys.insert(key[0].toCombined()).second, qPrintable(where));
            }
        }
    }
    // Alt and the marked letter presses the button.
    form.ComboBox6->setCurrentIndex(form.ComboBox6->findText(QStringLiteral("English")));
    QCOMPARE(form.BitBtn7->text(), QStringLiteral("&Help"));
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    // The button is pressed as a click is, shown down for a moment first.
    QTRY_COMPARE(opened.Urls.size(), std::size_t{1});
    QVERIFY(opened.Urls[0].toLocalFile().contains(QStringLiteral("/Docs/eng/")));
}

void TMainWindowTest::dataBesideTheProgramIsFoundWhateverTheProgramFolder() {
    // The program folder (SITEWEND_HOME) holds no language file and no help; the ones beside
    // the program are found.
    TTestHome home;
    TMainForm form;
    TOpenedUrls opened(form);
    QVERIFY(form.ComboBox6->count() >= 3);
    QStringList names;
    for (int i = 0; i < form.ComboBox6->count(); ++i) {
        names << form.ComboBox6->itemText(i);
    }
    QVERIFY2(names.contains(QStringLiteral("English")), qPrintable(names.join(',')));
    QVERIFY2(names.contains(QStringLiteral("Русский")), qPrintable(names.join(',')));
    form.BitBtn7Click();
    QCOMPARE(opened.Urls.size(), std::size_t{1});
    const QString help = opened.Urls[0].toLocalFile();
    QVERIFY2(QFileInfo::exists(help), qPrintable(help));
    QVERIFY(!help.startsWith(ToQString(home.Path().string())));
}

void TMainWindowTest::foundCountTimeAndStopOrNothingFoundAreSaid() {
    TTestHome home;
    TMainForm form;
    form.SearchReset();
    form.SearchStarted(TSearchKind::Crawl);
    form.PageFound("http://site/a.html");
    form.PageFound("http://site/b.html");
    QVERIFY2(form.Label21->text().startsWith(QStringLiteral("2   0:0")),
             qPrintable(form.Label21->text()));
    QVERIFY2(form.TrayIcon1().toolTip().contains(ToQString(Constant("FOUND_PAGES")) + "2"),
             qPrintable(form.TrayIcon1().toolTip()));
    form.SearchFinished();
    QVERIFY2(form.Label21->text().startsWith(QStringLiteral("2   0:0")),
             qPrintable(form.Label21->text()));

    // The next search starts from none, and says when it found none.
    form.SearchReset();
    form.SearchStarted(TSearchKind::CacheSearch);
    QVERIFY2(form.Label21->text().startsWith(QStringLiteral("0   ")),
             qPrintable(form.Label21->text()));
    form.SearchFinished();
    QVERIFY2(form.Label21->text().startsWith(QStringLiteral("0   0:0")),
             qPrintable(form.Label21->text()));
    QVERIFY(form.StatusLine->text().endsWith(ToQString(Constant("NOTHING_FOUND"))));
}

void TMainWindowTest::closeQuestionGoesWhenTheSearchEnds() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    form.show();
    StartSearch(form, site.Server.Url("/"), QStringLiteral("slow"));
    QVERIFY(form.Session().SearchWorking());
    // The question is left open while the search ends by itself.
    // The question runs its own event loop: a timer sees it open.
    bool asked = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        asked = asked || qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
    });
    poll.start(20);
    QTimer::singleShot(0, &form, [&] { form.close(); });
    QVERIFY(WaitFor([&] { return asked && !form.Session().SearchWorking(); }, 30000));
    QVERIFY(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
    // Unanswered, the question closed nothing: the window and its results stay.
    QVERIFY(form.isVisible());
    QVERIFY(!form.Session().CloseRequested());
    QVERIFY(form.CheckListBox2->count() > 0);
}

void TMainWindowTest::searchEndingWhileHiddenIsNotified() {
    TTestHome home;
    TMainForm form;
    std::vector<QString> notes;
    form.Notify = [&](const QString& title, const QString& text) {
        notes.push_back(title + " | " + text);
    };
    // Shown: nothing is notified.
    form.show();
    form.SearchReset();
    form.SearchStarted(TSearchKind::Crawl);
    form.PageFound("http://site/a.html");
    form.SearchFinished();
    QVERIFY(notes.empty());

    form.hide();
    form.SearchReset();
    form.SearchStarted(TSearchKind::Crawl);
    for (const char* page : {"http://site/a.html", "http://site/b.html", "http://site/c.html"}) {
        form.PageFound(page);
    }
    form.Stopping();
    form.SearchFinished();
    QCOMPARE(notes.size(), std::size_t{1});
    QVERIFY2(notes[0].contains(ToQString(Constant("IS_STOPPED"))), qPrintable(notes[0]));
    QVERIFY2(notes[0].contains(ToQString(Constant("FOUND_PAGES")) + "3"), qPrintable(notes[0]));
}

void TMainWindowTest::trayMenuShowsStopsAndQuits() {
    TTestHome home;
    TSlowSite site;
    TMainForm form;
    QMenu* menu = form.TrayIcon1().contextMenu();
    QVERIFY(menu != nullptr);
    const QList<QAction*> actions = menu->actions();
    QCOMPARE(actions.size(), 4);  // show, stop, a separator, quit
    QCOMPARE(actions[0]->text(), ToQString(Constant("SHOW_WINDOW")));
    QVERIFY(!actions[1]->isEnabled());

    // Show brings the hidden window back.
    form.hide();
    actions[0]->trigger();
    QVERIFY(form.isVisible());

    // Stop stops a running search.
    StartSearch(form, site.Server.Url("/"), QStringLiteral("slow"));
    QVERIFY(form.Session().SearchWorking());
    QMenu* running = form.TrayIcon1().contextMenu();
    emit running->aboutToShow();
    QAction* stop = running->actions().at(1);
    QVERIFY(stop->isEnabled());
    stop->trigger();
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }, 20000));
    QVERIFY(form.StatusLine->text().contains(ToQString(Constant("IS_STOPPED"))));

    // Quit closes the window.
    form.TrayIcon1().contextMenu()->actions().at(3)->trigger();
    QVERIFY(!form.isVisible());
}

void TMainWindowTest::sizePlaceAndResultsPaneAreRemembered() {
    TTestHome home;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        TMainForm form;
        form.show();
        // The first size fits the screen.
        QVERIFY2(form.frameGeometry().height() <= screen.height() &&
                     form.frameGeometry().width() <= screen.width(),
                 qPrintable(QStringLiteral("%1x%2 on %3x%4")
                                .arg(form.frameGeometry().width())
                                .arg(form.frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
        form.resize(640, 480);
        form.move(screen.topLeft() + QPoint(20, 30));
        // The pane as the user dragged it.
        form.PageFound("http://site/a.html");
        form.Splitter1->setHandleWidth(8);
        form.Splitter1->setSizes({200, 150});
        emit form.Splitter1->splitterMoved(200, 1);
    }
    QVERIFY2(home.FileText("sitewend.ini").find("[Window]") != std::string::npos,
             home.FileText("sitewend.ini").c_str());
    TMainForm form;
    form.show();
    QCOMPARE(form.size(), QSize(640, 480));
    QCOMPARE(form.pos(), screen.topLeft() + QPoint(20, 30));
    QCOMPARE(form.ResultsPaneHeight(), 150);
}

void TMainWindowTest::firstStartSpeaksTheSystemLanguage() {
    TTestHome home;
    // The system's language comes from the environment when the process starts: the test runs
    // itself again with a Russian one.
    if (QLocale::system().language() != QLocale::Russian) {
        QVERIFY(qEnvironmentVariableIsEmpty("SITEWEND_TEST_RUSSIAN"));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
        environment.insert(QStringLiteral("SITEWEND_TEST_RUSSIAN"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("firstStartSpeaksTheSystemLanguage")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
        return;
    }
    {
        TMainForm form;
        QCOMPARE(LangManager().LanguageID(), 1049);
    }
    // Once a language is stored, it is the one.
    TMainForm form;
    QCOMPARE(LangManager().LanguageID(), 1049);
    form.ComboBox6->setCurrentIndex(form.ComboBox6->findText(QStringLiteral("English")));
    form.BitBtn8Click();
    TMainForm again;
    QCOMPARE(LangManager().LanguageID(), 1033);
}

void TMainWindowTest::languageSwitchRetellsStatusAndQtTexts() {
    TTestHome home;
    TMainForm form;
    form.ComboBox6->setCurrentIndex(form.ComboBox6->findText(QStringLiteral("English")));
    form.SearchStarted(TSearchKind::Crawl);
    form.Stopping();
    form.SearchFinished();
    QVERIFY(form.StatusLine->text().contains(QStringLiteral("Stopped.")));

    form.ComboBox6->setCurrentIndex(0);  // the built-in Ukrainian
    QVERIFY2(form.StatusLine->text().contains(ToQString(Constant("IS_STOPPED"))),
             qPrintable(form.StatusLine->text()));
    QVERIFY(!form.StatusLine->text().contains(QStringLiteral("Stopped.")));
    // The count beside "Pages found:" is not a caption of the language's window texts.
    QVERIFY2(form.Label21->text().startsWith(QStringLiteral("0   0:0")),
             qPrintable(form.Label21->text()));
    // Qt's own buttons speak the language too.
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Yes | QMessageBox::No);
    const QString yes = box.button(QMessageBox::Yes)->text();
    QVERIFY2(!yes.contains(QStringLiteral("Yes")), qPrintable(yes));
    form.ComboBox6->setCurrentIndex(form.ComboBox6->findText(QStringLiteral("English")));
    QMessageBox english(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                        QMessageBox::Yes | QMessageBox::No);
    QVERIFY(english.button(QMessageBox::Yes)->text().contains(QStringLiteral("Yes")));
}

void TMainWindowTest::cacheQuestionCanStopAsking() {
    TTestHome home;
    TMainForm form;
    QVERIFY(!form.CheckBox4->isChecked());
    // Ticked, the box leaves yes alone.
    auto* poll = new QTimer(&form);
    bool noDisabled = false;
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        poll->stop();
        box->checkBox()->setChecked(true);
        noDisabled = !box->button(QMessageBox::No)->isEnabled();
        box->button(QMessageBox::Yes)->click();
    });
    poll->start(20);
    QVERIFY(form.AskUseCache(TwelvePages()));
    QVERIFY(noDisabled);
    QVERIFY(form.CheckBox4->isChecked());
    QVERIFY(form.Settings().Current().UseCache);

    // Not ticked: yes is not remembered.
    TMainForm second;
    AnswerNextMessageBox(QMessageBox::Yes);
    QVERIFY(second.AskUseCache(TwelvePages()));
    QVERIFY(!second.CheckBox4->isChecked());
}

// The progress panel shows a download while it runs: the counts that come within a tenth of a
// second of the last drawn ones are drawn once that tenth has passed, not when the next count
// changes (here: when the slow page has arrived).
void TMainWindowTest::progressPanelFollowsASlowDownload() {
    TTestHome home;
    struct TGate {
        std::mutex Mutex;
        std::condition_variable Changed;
        bool Open = false;
        void Release() {
            {
                std::lock_guard lock(Mutex);
                Open = true;
            }
            Changed.notify_all();
        }
    } gate;
    TTestServer server;
    // Opened before the server stops, whatever the test's outcome.
    const std::unique_ptr<TGate, void (*)(TGate*)> openAtEnd(&gate, [](TGate* g) { g->Release(); });
    server.Page("/", 200, "text/html", "<p>needle</p><a href='slow.html'>slow</a>");
    server.Handle("/slow.html", [&gate](const httplib::Request&, httplib::Response& response) {
        std::unique_lock lock(gate.Mutex);
        gate.Changed.wait_for(lock, std::chrono::seconds(60), [&gate] { return gate.Open; });
        response.set_content("<p>needle slow</p>", "text/html");
    });

    TMainForm form;
    StartSearch(form, server.Url("/"), QStringLiteral("needle"));
    const QString downloading = ToQString(Constant("DONWLOADING") + "1");
    const QString oneDone = ToQString(Constant("DONE") + "1 ");
    const bool shown = WaitFor([&] {
        return form.Label12->text().contains(downloading) &&
               form.Label13->text().startsWith(oneDone);
    });
    gate.Release();
    QVERIFY2(shown, qPrintable(form.Label12->text() + " / " + form.Label13->text()));
    QCOMPARE(form.CheckListBox2->count(), 1);
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QVERIFY2(form.Label13->text().startsWith(ToQString(Constant("DONE") + "2 ")),
             qPrintable(form.Label13->text()));
    QCOMPARE(form.CheckListBox2->count(), 2);
}

int main(int argc, char** argv) {
    TSitewendApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    TMainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
