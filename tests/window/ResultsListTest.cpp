// The results list driven as a user drives it, on Qt's offscreen platform: the mouse and the
// keyboard in the list, keeping only the marked pages and undoing it, the list's menu and the
// export of the list with its hits, against a real server on 127.0.0.1.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "search/lang/LanguageManager.h"
#include "tests/support/TestServer.h"
#include "tests/window/WindowTestSupport.h"
#include "window/Mainu.h"
#include "window/TextConversion.h"

namespace {

// Returns the named constant as the language manager gives it, so menu texts and captions are
// compared to the language in force rather than to fixed words.
QString Constant(const char* name) {
    return ToQString(LangManager().GetConstantValue(name));
}

// Does what a user does to start a search: fill the address and query boxes and click BitBtn2.
// Callers in this file then wait for SearchWorking to turn false before they read the list.
void StartSearch(TMainForm& form, const std::string& address, const QString& query) {
    form.ComboBox7->setEditText(ToQString(address));
    form.ComboBox8->setEditText(query);
    QTest::mouseClick(form.BitBtn2, Qt::LeftButton);
}

// A site of three pages that hold "needle", the start page linking the other two.
struct TNeedleSite {
    // The start page holds quotes and the second page holds a literal "a<b". The export checks
    // later need both: doubled quotes in CSV and escaped tags in HTML.
    TNeedleSite() {
        Server.Page("/", 200, "text/html",
                    "<html><body><p>first needle, \"quoted\" here</p><a href='/b.html'>b</a> "
                    "<a href='/c.html'>c</a></body></html>");
        Server.Page("/b.html", 200, "text/html",
                    "<html><body><p>if a<b needle then</p></body></html>");
        Server.Page("/c.html", 200, "text/html", "<html><body>third needle page</body></html>");
    }
    TTestServer Server;
};

// Shows the form and waits until it is the active window, because QTest key clicks go to the focus
// widget. A failing QVERIFY in this void helper returns only from the helper, and the calling test
// goes on.
void ShowActive(TMainForm& form) {
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Runs a search of site for "needle" over the pages' bytes as they are, shown and active.
void SearchNeedles(TMainForm& form, const TNeedleSite& site) {
    ShowActive(form);
    form.CheckBox3->setChecked(false);  // the bytes as they are
    StartSearch(form, site.Server.Url("/"), QStringLiteral("needle"));
    // The search runs while events are processed, so the list is read only after the session
    // reports that it has stopped.
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    // One entry for each of the site's three pages, since each of them holds "needle".
    QCOMPARE(form.CheckListBox2->count(), 3);
}

// A point in the text part of entry row (right of its check box).
QPoint TextPointOf(const TMainForm& form, int row) {
    // visualItemRect is in viewport coordinates. The point 60 pixels in from the row's left edge
    // is taken as past the check box, while CheckPointOf's 8 pixels lands on it.
    const QRect rect = form.CheckListBox2->visualItemRect(form.CheckListBox2->item(row));
    return {rect.left() + 60, rect.center().y()};
}

QPoint CheckPointOf(const TMainForm& form, int row) {
    const QRect rect = form.CheckListBox2->visualItemRect(form.CheckListBox2->item(row));
    return {rect.left() + 8, rect.center().y()};
}

// Clicks on the viewport, not the list, because the row rectangles are viewport coordinates.
void ClickEntry(TMainForm& form, int row, Qt::KeyboardModifiers modifiers = {}) {
    QTest::mouseClick(form.CheckListBox2->viewport(), Qt::LeftButton, modifiers,
                      TextPointOf(form, row));
}

bool PaneShows(const TMainForm& form, const std::string& address) {
    // Shown means three things at once: the splitter handle has width, the second pane has size,
    // and the browser text names the address. An empty pane or a collapsed splitter both fail the
    // check.
    return form.Splitter1->handleWidth() > 0 && form.Splitter1->sizes().value(1) > 0 &&
           form.CppWebBrowser1->toPlainText().contains(ToQString(address));
}

bool PaneHidden(const TMainForm& form) {
    // Checks only the splitter geometry, not what the browser still holds.
    return form.Splitter1->handleWidth() == 0 && form.Splitter1->sizes().value(1) == 0;
}

std::vector<std::string> Texts(const TMainForm& form) {
    std::vector<std::string> all;
    for (int i = 0; i < form.CheckListBox2->count(); ++i) {
        // Entry texts in row order, which is the sorted order the form keeps.
        all.push_back(form.EntryText(i));
    }
    return all;
}

// Encodes each row's check state as one character, for example "101" for rows 0 and 2 checked. A
// partially checked row also counts as '0'.
std::string Marks(const TMainForm& form) {
    std::string all;
    for (int i = 0; i < form.CheckListBox2->count(); ++i) {
        all += form.CheckListBox2->item(i)->checkState() == Qt::Checked ? '1' : '0';
    }
    return all;
}

// Rows come out ascending, so they compare directly with literal vectors such as {0, 2}.
std::vector<int> SelectedRows(const TMainForm& form) {
    std::vector<int> rows;
    for (int i = 0; i < form.CheckListBox2->count(); ++i) {
        if (form.CheckListBox2->item(i)->isSelected()) {
            rows.push_back(i);
        }
    }
    return rows;
}

// Opens the list's menu over entry row (on empty space when row is negative) and returns it.
QMenu* OpenMenu(TMainForm& form, int row) {
    QListWidget& list = *form.CheckListBox2;
    // For a negative row the point is 5 pixels above the viewport's bottom, which the tests take
    // to be below the last entry. pressOnEmptySpaceLeavesNoEntryCurrent checks that indexAt finds
    // nothing there.
    const QPoint at = row >= 0 ? TextPointOf(form, row) : QPoint(60, list.viewport()->height() - 5);
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, at);
    // The press alone does not ask for the menu on every platform; ask as the platform would.
    if (QApplication::activePopupWidget() == nullptr) {
        emit list.customContextMenuRequested(at);
    }
    // The wait result is not checked. If no menu appears in 5 seconds, the function returns
    // nullptr, and callers that care QVERIFY it.
    WaitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; },
            5000);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* MenuEntry(QMenu& menu, const char* name) {
    // Finds an action by object name, and the form's menu actions carry the same names as their
    // language constants. The result is nullptr when no action has that name.
    return menu.findChild<QAction*>(QString::fromLatin1(name));
}

// The records of an RFC 4180 text: quoted fields may hold commas, quotes (doubled) and line
// breaks; records end with CR LF.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside a quoted field, a doubled quote becomes one quote, and the second one is
            // skipped.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(field);
            field.clear();
            records.push_back(record);
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

}  // namespace

// QTEST_MAIN runs each private slot as a test. Each _data slot supplies the rows for the slot of
// the same name without the suffix.
class TResultsListTest final : public QObject {
    Q_OBJECT

  private slots:
    void clickKeepsTheFocusAndArrowsWalkTheResults();
    void pressOnEmptySpaceLeavesNoEntryCurrent();
    void marksSelectionAndShortcutsWorkTogether();
    void keepOnlyMarkedKeepsTheSelectionAndCanBeUndone_data();
    void keepOnlyMarkedKeepsTheSelectionAndCanBeUndone();
    void undoRestoresOnlyTheLastKeepAndANewSearchForgetsIt();
    void menuActsOnTheEntriesInTheLanguageInForce();
    void exportWritesEveryPageWithItsHits_data();
    void exportWritesEveryPageWithItsHits();
    void exportThatCannotWriteSaysWhy();
};

void TResultsListTest::clickKeepsTheFocusAndArrowsWalkTheResults() {
    TTestHome home;
    TNeedleSite site;
    TMainForm form;
    SearchNeedles(form, site);

    // A click on the text part must make the row current, show its page and leave the keyboard
    // focus in the list.
    ClickEntry(form, 0);
    QCOMPARE(form.CheckListBox2->currentRow(), 0);
    QVERIFY(PaneShows(form, form.EntryText(0)));
    QCOMPARE(QApplication::focusWidget(), form.CheckListBox2);

    // Starting from row 0, the steps go 1, 2, 1, 0. After each one exactly that row is selected
    // and its page is shown.
    const struct {
        Qt::Key Key;
        int Row;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Up, 0}};
    for (const auto& step : steps) {
        // The key goes to whatever holds the focus. If an earlier step moved the focus out of the
        // list, the row would not move and the compare would fail.
        QTest::keyClick(QApplication::focusWidget(), step.Key);
        QCOMPARE(form.CheckListBox2->currentRow(), step.Row);
        QCOMPARE(SelectedRows(form), std::vector<int>{step.Row});
        QVERIFY2(PaneShows(form, form.EntryText(step.Row)), form.EntryText(step.Row).c_str());
        QCOMPARE(QApplication::focusWidget(), form.CheckListBox2);
    }
    // No errors.log is written to the test home during the walk.
    QVERIFY(!home.Exists("errors.log"));
}

void TResultsListTest::pressOnEmptySpaceLeavesNoEntryCurrent() {
    TTestHome home;
    TNeedleSite site;
    TMainForm form;
    SearchNeedles(form, site);
    QListWidget& list = *form.CheckListBox2;
    const QPoint below(60, list.viewport()->height() - 5);
    // If an entry lay under this point, the presses below would select it, and the rest of the
    // test would not hold.
    QVERIFY(!list.indexAt(below).isValid());

    // Nothing current yet: the press shows no entry's page.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(list.currentRow(), -1);
    QVERIFY(SelectedRows(form).empty());
    QVERIFY(PaneHidden(form));
    // The press below the entries writes no cached results page into the home either.
    QVERIFY(!home.Exists("Cache/last_search.html"));

    // An entry shown, then a press below the entries: nothing selected, nothing shown.
    ClickEntry(form, 1);
    QVERIFY(PaneShows(form, form.EntryText(1)));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
    QCOMPARE(list.currentRow(), -1);
    QVERIFY(SelectedRows(form).empty());
    QVERIFY(PaneHidden(form));
    // Pressing empty space clears the selection but not the check boxes. All three found pages
    // start marked.
    QCOMPARE(Marks(form), std::string("111"));

    // The keyboard starts again from the first entry.
    QTest::keyClick(&list, Qt::Key_Down);
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(SelectedRows(form), std::vector<int>{0});
    QVERIFY(PaneShows(form, form.EntryText(0)));

    // The focus entering the list by the keyboard makes an entry current: it is selected too.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below);
    QVERIFY(PaneHidden(form));
    // Moving the focus away and back with TabFocusReason is how a Tab key brings focus in. The
    // list then makes row 0 current and selects it.
    form.ComboBox8->setFocus();
    list.setFocus(Qt::TabFocusReason);
    QCOMPARE(list.currentRow(), 0);
    QCOMPARE(SelectedRows(form), std::vector<int>{0});
    QVERIFY(PaneShows(form, form.EntryText(0)));
}

void TResultsListTest::marksSelectionAndShortcutsWorkTogether() {
    TTestHome home;
    TNeedleSite site;
    TMainForm form;
    SearchNeedles(form, site);
    QListWidget& list = *form.CheckListBox2;

    // Ctrl+click adds to the selection; the clicked entry is the one shown.
    ClickEntry(form, 0);
    ClickEntry(form, 2, Qt::ControlModifier);
    QCOMPARE(SelectedRows(form), (std::vector<int>{0, 2}));
    QCOMPARE(list.currentRow(), 2);
    QVERIFY(PaneShows(form, form.EntryText(2)));

    // Clearing first proves that the text below came from this Ctrl+C and not from an earlier
    // copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    // The selected entries are copied in row order, joined by single newlines, with no trailing
    // newline.
    QCOMPARE(QApplication::clipboard()->text(),
             ToQString(form.EntryText(0) + "\n" + form.EntryText(2)));

    // The check boxes still answer the mouse and the space key (the current entry's).
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, CheckPointOf(form, 1));
    QCOMPARE(Marks(form), std::string("101"));
    // The current row after the check-box click is not assumed. Space toggles whichever row is
    // current, so the expected marks are derived from it.
    const int current = list.currentRow();
    QVERIFY(current >= 0);
    std::string marks = "101";
    // XOR with ('0' ^ '1') turns '0' into '1' and '1' into '0'. For current 2, "101" becomes
    // "100".
    marks[static_cast<std::size_t>(current)] ^= '0' ^ '1';
    QTest::keyClick(&list, Qt::Key_Space);
    QCOMPARE(Marks(form), marks);

    // Ctrl+A selects every entry and leaves the shown one current.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedRows(form), (std::vector<int>{0, 1, 2}));
    // Ctrl+A changes the selection only. The current row and the shown page stay as they were.
    QCOMPARE(list.currentRow(), current);
    QVERIFY(PaneShows(form, form.EntryText(current)));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             ToQString(form.EntryText(0) + "\n" + form.EntryText(1) + "\n" + form.EntryText(2)));
    QVERIFY(!home.Exists("errors.log"));
}

void TResultsListTest::keepOnlyMarkedKeepsTheSelectionAndCanBeUndone_data() {
    // current is the row made current before the keep, undoByMenu picks the menu or Ctrl+Z, and
    // currentAfter is the expected current row after the keep.
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("undoByMenu");
    QTest::addColumn<int>("currentAfter");
    // Entries a..e, b and d unmarked; kept: a, c, e.
    QTest::newRow("marked entry selected, Ctrl+Z") << 2 << false << 1;
    // d is removed by the keep, so no row is current afterwards.
    QTest::newRow("unmarked entry selected, menu") << 3 << true << -1;
    QTest::newRow("nothing selected, Ctrl+Z") << -1 << false << -1;
}

void TResultsListTest::keepOnlyMarkedKeepsTheSelectionAndCanBeUndone() {
    QFETCH(int, current);
    QFETCH(bool, undoByMenu);
    QFETCH(int, currentAfter);
    TTestHome home;
    TMainForm form;
    ShowActive(form);
    // Entries are added through PageFound directly, with no server or search, and all of them
    // start marked.
    const std::vector<std::string> all{"http://h/a", "http://h/b", "http://h/c", "http://h/d",
                                       "http://h/e"};
    for (const std::string& address : all) {
        form.PageFound(address);
    }
    form.CheckListBox2->item(1)->setCheckState(Qt::Unchecked);
    form.CheckListBox2->item(3)->setCheckState(Qt::Unchecked);
    // Row -1 clears the current row, for the "nothing selected" case.
    form.CheckListBox2->setCurrentRow(current);
    // Nothing has been kept yet, so there is nothing to undo.
    QVERIFY(!form.CanUndoKeep());

    QTest::mouseClick(form.BitBtn6, Qt::LeftButton);
    QCOMPARE(Texts(form), (std::vector<std::string>{"http://h/a", "http://h/c", "http://h/e"}));
    QCOMPARE(form.CheckListBox2->currentRow(), currentAfter);
    // Only the entry that stays current is selected. With no current row, nothing is selected.
    QCOMPARE(SelectedRows(form),
             currentAfter >= 0 ? std::vector<int>{currentAfter} : std::vector<int>{});
    QVERIFY(form.CanUndoKeep());

    // Both undo paths must give the same result: the menu opened over empty space, or Ctrl+Z in
    // the focused list.
    if (undoByMenu) {
        QMenu* menu = OpenMenu(form, -1);
        QVERIFY(menu != nullptr);
        QAction* undo = MenuEntry(*menu, "MENU_UNDO_KEEP");
        QVERIFY(undo != nullptr && undo->isEnabled());
        QCOMPARE(undo->text(), Constant("MENU_UNDO_KEEP"));
        // trigger() runs the action without a click on the menu, so the menu is closed by hand
        // afterwards.
        undo->trigger();
        menu->close();
    } else {
        form.CheckListBox2->setFocus();
        QTest::keyClick(form.CheckListBox2, Qt::Key_Z, Qt::ControlModifier);
    }
    QCOMPARE(Texts(form), all);
    // b and d come back unmarked, as they were before the keep, and the whole list comes back in
    // its order.
    QCOMPARE(Marks(form), std::string("10101"));
    QVERIFY(!form.CanUndoKeep());
    if (currentAfter >= 0) {
        // The entry current before the keep is current again after the undo, for example c at row
        // 2.
        QCOMPARE(form.EntryText(form.CheckListBox2->currentRow()), all[current]);
    }

    // Nothing more to undo: a second Ctrl+Z changes nothing.
    form.CheckListBox2->setFocus();
    QTest::keyClick(form.CheckListBox2, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Texts(form), all);
}

void TResultsListTest::undoRestoresOnlyTheLastKeepAndANewSearchForgetsIt() {
    TTestHome home;
    TMainForm form;
    for (const char* address : {"http://h/a", "http://h/b", "http://h/c", "http://h/d"}) {
        form.PageFound(address);
    }
    form.CheckListBox2->item(1)->setCheckState(Qt::Unchecked);
    // Unmarking b and keeping leaves a, c, d.
    form.BitBtn6Click();
    QCOMPARE(Texts(form), (std::vector<std::string>{"http://h/a", "http://h/c", "http://h/d"}));
    form.CheckListBox2->item(2)->setCheckState(Qt::Unchecked);
    form.BitBtn6Click();
    // After a second keep (d unmarked, leaving a, c), undo restores only the state before that
    // keep. The first keep cannot be undone any more.
    form.CheckListBox2Undo();
    QCOMPARE(Texts(form), (std::vector<std::string>{"http://h/a", "http://h/c", "http://h/d"}));
    QCOMPARE(Marks(form), std::string("110"));
    QVERIFY(!form.CanUndoKeep());

    // Pages found after a keep take their sorted places; the returning ones theirs.
    form.BitBtn6Click();
    form.PageFound("http://h/b");
    form.PageFound("http://h/0");
    form.CheckListBox2Undo();
    QCOMPARE(Texts(form), (std::vector<std::string>{"http://h/0", "http://h/a", "http://h/b",
                                                    "http://h/c", "http://h/d"}));
    QCOMPARE(Marks(form), std::string("11110"));

    // A new search empties the list and forgets the keep.
    TTestServer server;
    server.Page("/", 200, "text/html", "<html><body>words</body></html>");
    // A keep is made first, so that there is something for the new search to forget.
    form.BitBtn6Click();
    QVERIFY(form.CanUndoKeep());
    StartSearch(form, server.Url("/"), QStringLiteral("words"));
    // Starting the search drops the keep at once, before the search ends.
    QVERIFY(!form.CanUndoKeep());
    QVERIFY(WaitFor([&] { return !form.Session().SearchWorking(); }));
    QCOMPARE(Texts(form), std::vector<std::string>{server.Url("/")});
    // With the keep forgotten, undo leaves the new results alone.
    form.CheckListBox2Undo();
    QCOMPARE(Texts(form), std::vector<std::string>{server.Url("/")});
}

void TResultsListTest::menuActsOnTheEntriesInTheLanguageInForce() {
    TTestHome home;
    // Adds a second language file to the home, so that ComboBox6 offers Russian beside the default
    // language.
    home.AddLanguageFile("russian.lng");
    TNeedleSite site;
    TMainForm form;
    // opened.Urls is read below as the URLs the form asked to open, so nothing actually opens
    // during the test.
    TOpenedUrls opened(form);
    SearchNeedles(form, site);
    // Port 1 is never fetched, so this entry has no cached copy. The test relies on it sorting to
    // row 0, which is checked just below.
    form.PageFound("http://127.0.0.1:1/never-fetched.html");
    QListWidget& list = *form.CheckListBox2;
    const int fetched = 1;
    const int unfetched = 0;
    QCOMPARE(form.EntryText(unfetched), std::string("http://127.0.0.1:1/never-fetched.html"));

    const char* names[] = {"MENU_OPEN",       "MENU_OPEN_CACHED", "MENU_COPY",
                           "MENU_SELECT_ALL", "MENU_EXPORT",      "MENU_UNDO_KEEP"};
    // Index 0 is the default language, whose MENU_OPEN is "Відкрити". The Russian entry must come
    // after it.
    const int russian = form.ComboBox6->findText(QStringLiteral("Русский"));
    QVERIFY(russian > 0);
    // The menu is rebuilt for each language. Every action text must equal the constant of the
    // language chosen in ComboBox6.
    for (const int language : {0, russian}) {
        form.ComboBox6->setCurrentIndex(language);
        QMenu* menu = OpenMenu(form, fetched);
        QVERIFY(menu != nullptr);
        for (const char* name : names) {
            QAction* action = MenuEntry(*menu, name);
            QVERIFY2(action != nullptr, name);
            QCOMPARE(action->text(), Constant(name));
        }
        QCOMPARE(MenuEntry(*menu, "MENU_OPEN")->text(),
                 language == 0 ? QStringLiteral("Відкрити") : QStringLiteral("Открыть"));
        // No keep has been made in this test, so undo is disabled in both languages.
        QVERIFY(!MenuEntry(*menu, "MENU_UNDO_KEEP")->isEnabled());
        menu->close();
    }

    // The right-clicked entry is the one acted on.
    QMenu* menu = OpenMenu(form, fetched);
    // A right-click makes the clicked row current, and the actions below apply to that row.
    QCOMPARE(list.currentRow(), fetched);
    QVERIFY(MenuEntry(*menu, "MENU_OPEN_CACHED")->isEnabled());
    MenuEntry(*menu, "MENU_OPEN")->trigger();
    MenuEntry(*menu, "MENU_OPEN_CACHED")->trigger();
    QApplication::clipboard()->clear();
    MenuEntry(*menu, "MENU_COPY")->trigger();
    menu->close();
    // MENU_OPEN gave the entry's address, and MENU_OPEN_CACHED gave a local file under the
    // session's cache directory. MENU_COPY opens nothing.
    QCOMPARE(opened.Urls.size(), std::size_t{2});
    QCOMPARE(ToStdString(opened.Urls[0].toString()), form.EntryText(fetched));
    QVERIFY(opened.Urls[1].isLocalFile());
    QVERIFY(ToStdString(opened.Urls[1].toLocalFile()).starts_with(form.Session().CacheDirPrefix()));
    QCOMPARE(QApplication::clipboard()->text(), ToQString(form.EntryText(fetched)));

    // An entry the cache does not hold: no cached copy to open.
    menu = OpenMenu(form, unfetched);
    QCOMPARE(list.currentRow(), unfetched);
    QVERIFY(MenuEntry(*menu, "MENU_OPEN")->isEnabled());
    // The entry was never fetched, so opening its cached copy is disabled while opening the
    // address is not.
    QVERIFY(!MenuEntry(*menu, "MENU_OPEN_CACHED")->isEnabled());
    MenuEntry(*menu, "MENU_SELECT_ALL")->trigger();
    menu->close();
    QCOMPARE(SelectedRows(form), (std::vector<int>{0, 1, 2, 3}));
    // Select all opens nothing, so the count stays at the two URLs from before.
    QCOMPARE(opened.Urls.size(), std::size_t{2});
    QVERIFY(!home.Exists("errors.log"));
}

void TResultsListTest::exportWritesEveryPageWithItsHits_data() {
    // name is what the chooser returns, filter is the filter index it reports, written is the file
    // expected in the home, and format is how to parse it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("format");
    // Filters: 0 HTML, 1 JSON, 2 CSV. The name's extension outweighs the filter.
    QTest::newRow("HTML by filter") << "found" << 0 << "found.html"
                                    << "html";
    QTest::newRow("JSON by filter") << "found" << 1 << "found.json"
                                    << "json";
    QTest::newRow("CSV by filter") << "found" << 2 << "found.csv"
                                   << "csv";
    // An extension in the name wins over the filter, in any letter case, and the name is written
    // unchanged.
    QTest::newRow("JSON by extension") << "found.JSON" << 0 << "found.JSON"
                                       << "json";
    QTest::newRow("CSV by extension") << "found.csv" << 1 << "found.csv"
                                      << "csv";
    QTest::newRow("HTML by extension") << "found.htm" << 2 << "found.htm"
                                       << "html";
}

void TResultsListTest::exportWritesEveryPageWithItsHits() {
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QFETCH(QString, format);
    TTestHome home;
    TNeedleSite site;
    TMainForm form;
    SearchNeedles(form, site);
    const std::string first = site.Server.Url("/");
    const std::string second = site.Server.Url("/b.html");
    QCOMPARE(form.EntryText(0), first);
    QCOMPARE(form.EntryText(1), second);
    // Row 1 is unmarked, so its page must be exported with marked false (or "0" in CSV).
    form.CheckListBox2->item(1)->setCheckState(Qt::Unchecked);

    const QString folder = ToQString(home.Path().string());
    QString askedTitle;
    QString askedFilters;
    // Stands in for the file dialog. It records the title and filters, reports as chosen the
    // filter at index filter of the ";;"-separated list, and returns a path in the home. For
    // example, filter 2 reports the third filter, CSV.
    form.ChooseExportFile = [&](const QString& title, const QString& filters, QString* chosen) {
        askedTitle = title;
        askedFilters = filters;
        *chosen = filters.split(QStringLiteral(";;")).value(filter);
        return folder + QLatin1Char('/') + name;
    };
    form.CheckListBox2Export();
    QCOMPARE(askedTitle, Constant("EXPORT_CAPT"));
    QCOMPARE(askedFilters.split(QStringLiteral(";;")).size(), 3);
    QVERIFY(askedFilters.contains(QStringLiteral("*.csv")));
    // An empty text means the expected file name was not written.
    const std::string text = home.FileText(ToStdString(written));
    QVERIFY2(!text.empty(), qPrintable(written));

    // The hits as the results page shows them, context words included.
    const std::string quotedHit = "... ><body><p>first needle, \"quoted\" here</p>< ...";
    if (format == QLatin1String("json")) {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray pages = document.array();
        QCOMPARE(pages.size(), 3);
        // Each page holds "needle" once, so each has exactly one hit, whose query and matched text
        // are both "needle".
        for (int i = 0; i < pages.size(); ++i) {
            const QJsonObject page = pages[i].toObject();
            QCOMPARE(page[QStringLiteral("address")].toString(), ToQString(form.EntryText(i)));
            QCOMPARE(page[QStringLiteral("marked")].toBool(), i != 1);
            const QJsonArray hits = page[QStringLiteral("hits")].toArray();
            QCOMPARE(hits.size(), 1);
            const QJsonObject hit = hits[0].toObject();
            QCOMPARE(hit[QStringLiteral("query")].toString(), QStringLiteral("needle"));
            QCOMPARE(hit[QStringLiteral("text")].toString(), QStringLiteral("needle"));
        }
        const QJsonObject hit = pages[0][QStringLiteral("hits")][0].toObject();
        QCOMPARE(hit[QStringLiteral("before")].toString(), QStringLiteral("><body><p>first "));
        QCOMPARE(hit[QStringLiteral("after")].toString(), QStringLiteral(", \"quoted\" here</p><"));
        QCOMPARE(hit[QStringLiteral("context")].toString(), ToQString(quotedHit));
        // Each context is the one the results pane shows for its page.
        for (int i = 0; i < pages.size(); ++i) {
            // Making the row current shows its page. The pane uses non-breaking spaces, so they
            // are turned into plain spaces before the export's context is looked for.
            form.CheckListBox2->setCurrentRow(i);
            const QString shown =
                form.CppWebBrowser1->toPlainText().replace(QChar(0xA0), QLatin1Char(' '));
            const QString context =
                pages[i][QStringLiteral("hits")][0][QStringLiteral("context")].toString();
            QVERIFY2(shown.contains(context), qPrintable(shown + " / " + context));
        }
    } else if (format == QLatin1String("csv")) {
        // A header row comes first, and records end with CR LF.
        QVERIFY(text.starts_with("address,marked,query,hit\r\n"));
        // The quotes of the hit doubled inside a quoted field.
        QVERIFY2(
            text.find(",needle,\"... ><body><p>first needle, \"\"quoted\"\" here</p>< ...\"\r\n") !=
                std::string::npos,
            text.c_str());
        const auto records = CsvRecords(text);
        // The header plus one record per page, each with four fields. Record i describes row i -
        // 1.
        QCOMPARE(records.size(), std::size_t{4});
        for (std::size_t i = 1; i < records.size(); ++i) {
            QCOMPARE(records[i].size(), std::size_t{4});
            QCOMPARE(records[i][0], form.EntryText(static_cast<int>(i) - 1));
            // Record 2 is row 1, the unmarked page.
            QCOMPARE(records[i][1], std::string(i == 2 ? "0" : "1"));
            QCOMPARE(records[i][2], std::string("needle"));
        }
        QCOMPARE(records[1][3], quotedHit);
        QCOMPARE(records[2][3], std::string("... >if a<b needle then</p></body></ ..."));
    } else {
        // The HTML export is a standalone page declared as UTF-8.
        QVERIFY(text.starts_with("<!DOCTYPE html>"));
        QVERIFY(text.find("<meta charset=\"utf-8\">") != std::string::npos);
        // Every text of the pages escaped: their tags are text here, not markup.
        QVERIFY2(text.find("a&lt;b <b>needle</b> then&lt;/p&gt;") != std::string::npos,
                 text.c_str());
        QVERIFY(text.find("a<b") == std::string::npos);
        QVERIFY(text.find("&quot;quoted&quot;") != std::string::npos);
        // The export carries no scripts and nothing loaded from a src attribute.
        QVERIFY(text.find("<script") == std::string::npos);
        QVERIFY(text.find("src=") == std::string::npos);
        QTextDocument document;
        // Rendered as HTML, the escaped text reads as the page's original characters again.
        document.setHtml(ToQString(text));
        const QString shown = document.toPlainText();
        QVERIFY2(shown.contains(QStringLiteral("if a<b needle then</p>")), qPrintable(shown));
        QVERIFY(shown.contains(ToQString(second)));
        // One section per page, and one checked box for each of the two marked pages.
        QCOMPARE(QString::fromStdString(text).count(QStringLiteral("<section>")), 3);
        QCOMPARE(QString::fromStdString(text).count(QStringLiteral(" checked>")), 2);
    }
    // Written whole: no temporary file left beside it.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
        files += entry.is_regular_file() &&
                 entry.path().filename().string().find(ToStdString(QStringLiteral("found"))) !=
                     std::string::npos;
    }
    QCOMPARE(files, 1);
    QVERIFY(!home.Exists("errors.log"));
}

void TResultsListTest::exportThatCannotWriteSaysWhy() {
    TTestHome home;
    TNeedleSite site;
    TMainForm form;
    SearchNeedles(form, site);

    // Cancelled: nothing written, nothing said.
    form.ChooseExportFile = [](const QString&, const QString&, QString*) { return QString(); };
    form.CheckListBox2Export();
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // The parent directory does not exist, so the write fails with ENOENT.
    const std::filesystem::path target = home.Path() / "missing" / "found.json";
    form.ChooseExportFile = [&](const QString&, const QString&, QString*) {
        return ToQString(target.string());
    };
    QString text;
    QString caption;
    // The next message box is answered with Ok, and its text and caption are filled into these
    // strings.
    AnswerNextMessageBox(QMessageBox::Ok, &text, &caption);
    form.CheckListBox2Export();
    QCOMPARE(caption, Constant("EXPORT_CAPT"));
    QVERIFY2(text.startsWith(Constant("EXPORT_ERROR")), qPrintable(text));
    QVERIFY2(text.contains(ToQString(target.string())), qPrintable(text));
    // The message gives the system's wording for the error, the path and the EXPORT_ERROR
    // constant, in that order of checks.
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))), qPrintable(text));
    // A failed export does not create the missing directory.
    QVERIFY(!std::filesystem::exists(target.parent_path()));
}

// Creates the application object and runs the slots of TResultsListTest in the order they are
// declared.
QTEST_MAIN(TResultsListTest)

#include "ResultsListTest.moc"
