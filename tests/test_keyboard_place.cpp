// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The keyboard's place in the two lists: where the first key press in a list lands, and where the
// keyboard goes on after a rename has refilled the lists.

#include "fixture_directory.h"
#include "ui/file_assigner_app.h"
#include "ui/single_selection_list_view.h"
#include "window_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// The text of the entry at `row`, or "<none>" when there is none.
QString entry_text(const SingleSelectionListView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    return index.isValid() ? index.data().toString() : QStringLiteral("<none>");
}

int row_of(const SingleSelectionListView *list, const QString &text)
{
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (entry_text(list, row) == text)
            return row;
    return -1;
}

// Presses `key` where the keyboard's focus is, as the user does.
void press(const QString &key)
{
    static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {QStringLiteral("Tab"), {Qt::Key_Tab, Qt::NoModifier}},
        {QStringLiteral("Shift+Tab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
        {QStringLiteral("Down"), {Qt::Key_Down, Qt::NoModifier}},
        {QStringLiteral("Up"), {Qt::Key_Up, Qt::NoModifier}},
        {QStringLiteral("Home"), {Qt::Key_Home, Qt::NoModifier}},
        {QStringLiteral("End"), {Qt::Key_End, Qt::NoModifier}},
        {QStringLiteral("PageUp"), {Qt::Key_PageUp, Qt::NoModifier}},
        {QStringLiteral("Space"), {Qt::Key_Space, Qt::NoModifier}},
    };
    if (!keys.contains(key))
        qFatal("unknown key");
    QTest::keyClick(QApplication::focusWidget(), keys.value(key).first, keys.value(key).second);
}

// Makes the window the one that takes the keyboard, with the focus on `widget`.
void focus(WindowFixture &window, QWidget *widget)
{
    QApplication::setActiveWindow(&window.master);
    QVERIFY(QTest::qWaitForWindowActive(&window.master));
    widget->setFocus();
    QCOMPARE(QApplication::focusWidget(), widget);
}

// Brings the entry named `text` into view as the wheel would, then clicks it.
void click_entry(SingleSelectionListView *list, const QString &text)
{
    const QModelIndex index = list->model()->index(row_of(list, text), 0);
    QVERIFY2(index.isValid(), qPrintable(text));
    list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
    QCOMPARE(list->selected_row(), index.row());
}

// Turns the mouse wheel over `list` by `notches` towards the top.
void turn_wheel(SingleSelectionListView *list, int notches)
{
    const QPoint inside = list->viewport()->rect().center();
    QWheelEvent wheel(inside, list->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
}

} // namespace

class TestKeyboardPlace : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void first_keys_in_a_list_data();
    void first_keys_in_a_list();

    void a_rename_keeps_each_list_s_place_data();
    void a_rename_keeps_each_list_s_place();
    void choosing_a_directory_starts_at_the_top();
};

void TestKeyboardPlace::init()
{
    // The program's only voice is its window: any warning Qt prints fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

void TestKeyboardPlace::first_keys_in_a_list_data()
{
    QTest::addColumn<QStringList>("keys"); // pressed with the focus on the MP3 list at first
    QTest::addColumn<int>("selected_row"); // in the PNG list, which has the focus at the end
    QTest::addColumn<int>("reports");

    const QString tab = QStringLiteral("Tab");
    QTest::newRow("Tab in, Down selects the first") << QStringList{tab, "Down"} << 0 << 1;
    QTest::newRow("Tab in, Up selects the first") << QStringList{tab, "Up"} << 0 << 1;
    QTest::newRow("the second Down moves on") << QStringList{tab, "Down", "Down"} << 1 << 2;
    QTest::newRow("Up at the top keeps the first") << QStringList{tab, "Down", "Up"} << 0 << 1;
    QTest::newRow("Tab in, Home selects the first") << QStringList{tab, "Home"} << 0 << 1;
    QTest::newRow("Tab in, End selects the last") << QStringList{tab, "End"} << 4 << 1;
    QTest::newRow("Tab in, Page Up selects the first") << QStringList{tab, "PageUp"} << 0 << 1;
    QTest::newRow("End, then Up") << QStringList{tab, "End", "Up"} << 3 << 2;
    QTest::newRow("Tab in, Space selects the first") << QStringList{tab, "Space"} << 0 << 1;
    QTest::newRow("Space on the selected entry selects it again") << QStringList{tab, "Down", "Space"} << 0 << 2;
    QTest::newRow("Tab only selects nothing") << QStringList{tab} << -1 << 0;
    QTest::newRow("back in with Shift+Tab, Down selects the first")
        << QStringList{tab, tab, "Shift+Tab", "Down"} << 0 << 1;
    QTest::newRow("a selection kept while away moves on")
        << QStringList{tab, "End", "Up", tab, "Shift+Tab", "Down"} << 4 << 3;
}

void TestKeyboardPlace::first_keys_in_a_list()
{
    QFETCH(QStringList, keys);
    QFETCH(int, selected_row);
    QFETCH(int, reports);
    FixtureDirectory directory;
    for (const char *name : {"a.mp3", "b.mp3", "1.png", "2.png", "3.png", "4.png", "5.png"})
        make_file(directory / name);
    WindowFixture window;
    window.choose(directory.path());
    SingleSelectionListView *list = window.app.png_listbox;
    focus(window, window.app.mp3_listbox);
    QSignalSpy spy(list, &SingleSelectionListView::selected_by_user);

    for (const QString &key : keys)
        press(key);

    QCOMPARE(QApplication::focusWidget(), list);
    QCOMPARE(list->selected_row(), selected_row);
    QCOMPARE(list->selectionModel()->selectedRows().size(), selected_row < 0 ? 0 : 1);
    QCOMPARE(spy.count(), reports);
    QCOMPARE(window.app.mp3_listbox->selected_row(), -1);
}

namespace {

// Tracks "track 000.mp3" to "track 199.mp3"; pictures "scan 000.png" to "scan 099.png", then
// "track 049 (2).png" and "track 050.png", then "untitled 000.png" to "untitled 099.png": enough
// for both lists to scroll. A picture renamed after a track moves to the "track" names.
struct AlbumDirectory
{
    FixtureDirectory directory;

    AlbumDirectory()
    {
        for (int i = 0; i < 200; ++i) {
            const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
            make_file(directory / ("track " + number + ".mp3"));
            if (i < 100) {
                make_file(directory / ("scan " + number + ".png"));
                make_file(directory / ("untitled " + number + ".png"));
            }
        }
        make_file(directory / "track 049 (2).png");
        make_file(directory / "track 050.png");
    }
};

} // namespace

void TestKeyboardPlace::a_rename_keeps_each_list_s_place_data()
{
    QTest::addColumn<QString>("mp3_name");
    QTest::addColumn<QString>("png_name");
    QTest::addColumn<QString>("mp3_place"); // the current entry after the rename
    QTest::addColumn<QString>("png_place");
    QTest::addColumn<int>("wheel_notches"); // turned up in both lists after the selections

    // The picture moves up the list: the entry that now stands at its row is the one before it.
    QTest::newRow("a track in the middle: the next one, and the picture that followed")
        << QStringLiteral("track 120.mp3") << QStringLiteral("untitled 050.png")
        << QStringLiteral("track 121.mp3") << QStringLiteral("untitled 051.png") << 0;
    QTest::newRow("scrolled away from the selections, the lists stay where they are")
        << QStringLiteral("track 120.mp3") << QStringLiteral("untitled 050.png")
        << QStringLiteral("track 121.mp3") << QStringLiteral("untitled 051.png") << 8;
    QTest::newRow("the last track stays, the last picture gives way to the one before")
        << QStringLiteral("track 199.mp3") << QStringLiteral("untitled 099.png")
        << QStringLiteral("track 199.mp3") << QStringLiteral("untitled 098.png") << 0;
    // "track 050.png" is replaced by the renamed picture; the keyboard passes over it.
    QTest::newRow("the picture's new name stood right after it")
        << QStringLiteral("track 050.mp3") << QStringLiteral("track 049 (2).png")
        << QStringLiteral("track 051.mp3") << QStringLiteral("untitled 000.png") << 0;
}

void TestKeyboardPlace::a_rename_keeps_each_list_s_place()
{
    QFETCH(QString, mp3_name);
    QFETCH(QString, png_name);
    QFETCH(QString, mp3_place);
    QFETCH(QString, png_place);
    QFETCH(int, wheel_notches);
    AlbumDirectory album;
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(album.directory.path());
    window.dialogs.question_answers = {true};
    QTRY_VERIFY(app.mp3_listbox->verticalScrollBar()->maximum() > 0);
    click_entry(app.mp3_listbox, mp3_name);
    click_entry(app.png_listbox, png_name);
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox}) {
        if (wheel_notches > 0) {
            turn_wheel(list, wheel_notches);
            QVERIFY(!list->visualRect(list->model()->index(list->selected_row() + 1, 0))
                         .intersects(list->viewport()->rect()));
        }
    }
    const int mp3_scrolled = app.mp3_listbox->verticalScrollBar()->value();
    const int png_scrolled = app.png_listbox->verticalScrollBar()->value();
    QVERIFY(mp3_scrolled > 0);
    QVERIFY(png_scrolled > 0);
    QSignalSpy png_reports(app.png_listbox, &SingleSelectionListView::selected_by_user);

    focus(window, app.assign_button);
    press(QStringLiteral("Space"));

    QCOMPARE(window.dialogs.messages.size(), 1);
    QCOMPARE(window.dialogs.messages.at(0).title, QStringLiteral("Sukces"));
    QCOMPARE(app.png_listbox->model()->rowCount(), png_name.startsWith(QLatin1String("track")) ? 201 : 202);
    // Nothing selected, as ever after a rename, and no preview asked for.
    QCOMPARE(app.mp3_listbox->selected_row(), -1);
    QCOMPARE(app.png_listbox->selected_row(), -1);
    QCOMPARE(png_reports.count(), 0);
    QCOMPARE(entry_text(app.mp3_listbox, app.mp3_listbox->currentIndex().row()), mp3_place);
    QCOMPARE(entry_text(app.png_listbox, app.png_listbox->currentIndex().row()), png_place);
    // The scroll positions hold, also once the refilled lists have been laid out again.
    QCOMPARE(app.mp3_listbox->verticalScrollBar()->value(), mp3_scrolled);
    QCOMPARE(app.png_listbox->verticalScrollBar()->value(), png_scrolled);
    QCoreApplication::processEvents();
    QCOMPARE(app.mp3_listbox->verticalScrollBar()->value(), mp3_scrolled);
    QCOMPARE(app.png_listbox->verticalScrollBar()->value(), png_scrolled);

    // Back in the PNG list and then in the MP3 list, Down selects the place.
    press(QStringLiteral("Shift+Tab"));
    QCOMPARE(QApplication::focusWidget(), app.png_listbox);
    press(QStringLiteral("Down"));
    QCOMPARE(entry_text(app.png_listbox, app.png_listbox->selected_row()), png_place);
    QCOMPARE(png_reports.count(), 1);
    press(QStringLiteral("Shift+Tab"));
    QCOMPARE(QApplication::focusWidget(), app.mp3_listbox);
    press(QStringLiteral("Down"));
    QCOMPARE(entry_text(app.mp3_listbox, app.mp3_listbox->selected_row()), mp3_place);
    // The selection comes into view.
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox})
        QVERIFY(list->visualRect(list->currentIndex()).intersects(list->viewport()->rect()));
}

void TestKeyboardPlace::choosing_a_directory_starts_at_the_top()
{
    AlbumDirectory album;
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(album.directory.path());
    QTRY_VERIFY(app.mp3_listbox->verticalScrollBar()->maximum() > 0);
    click_entry(app.mp3_listbox, QStringLiteral("track 120.mp3"));
    QVERIFY(app.mp3_listbox->verticalScrollBar()->value() > 0);

    window.choose(album.directory.path());
    QCoreApplication::processEvents();

    QCOMPARE(app.mp3_listbox->verticalScrollBar()->value(), 0);
    QCOMPARE(app.mp3_listbox->selected_row(), -1);
    focus(window, app.choose_directory_button);
    press(QStringLiteral("Tab"));
    press(QStringLiteral("Down"));
    QCOMPARE(app.mp3_listbox->selected_row(), 0);
}

QTEST_MAIN(TestKeyboardPlace)
#include "test_keyboard_place.moc"
