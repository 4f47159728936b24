// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "colour_schemes.h"
#include "fixture_directory.h"
#include "photo_like_image.h"
#include "ui/file_assigner_app.h"
#include "ui/marked_name_delegate.h"
#include "ui/single_selection_list_view.h"
#include "ui/status_colours.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <memory>

namespace {

using Kind = UserDialogs::MessageKind;

// Reads the display text of column 0 of every row, in model order, so a comparison with an
// expected list checks both the entries and their sorting; an empty model gives an empty list.
QStringList entries(const SingleSelectionListView *list)
{
    QStringList texts;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        texts.append(list->model()->index(row, 0).data().toString());
    return texts;
}

// The centre of a row's rectangle in viewport coordinates, which is where QTest clicks on the
// viewport land; meant for rows that exist.
QPoint centre_of(const SingleSelectionListView *list, int row)
{
    return list->visualRect(list->model()->index(row, 0)).center();
}

// Activating the layout applies pending geometry at once, and processing events then runs any
// queued resize or layout work, so the sizes read afterwards are the settled ones.
void settle(QWidget &window)
{
    window.layout()->activate();
    QCoreApplication::processEvents();
}

// Builds the mouse event by hand so that each move can report the left button as held, which is
// what makes the list treat the moves as a drag rather than hovering.
void send_mouse(SingleSelectionListView *list, QEvent::Type type, QPoint position, Qt::MouseButtons held)
{
    // Presses and releases name the left button as the one that changed; a move changes no button,
    // and only the held state tells the view it is dragging.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, position, list->viewport()->mapToGlobal(position), button, held, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &event);
}

// Plays one gesture of a small script against a list: "click N", "ctrl-click N", "click-empty",
// "drag N M", "key Down", "ctrl-space".
void play(SingleSelectionListView *list, const QString &gesture)
{
    // Words are split on single spaces, so "click 2" gives the verb and one argument, and a verb
    // with no argument gives just one word.
    const QStringList words = gesture.split(QLatin1Char(' '));
    const QString &verb = words.at(0);
    if (verb == QLatin1String("click") || verb == QLatin1String("ctrl-click")) {
        // Only the modifier separates the two verbs; both click the centre of the named row.
        const Qt::KeyboardModifiers modifiers = verb == QLatin1String("click") ? Qt::NoModifier : Qt::ControlModifier;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, centre_of(list, words.at(1).toInt()));
    } else if (verb == QLatin1String("click-empty")) {
        // Clicks 5 pixels in from the left and 3 above the viewport's bottom edge, which lies
        // below the last entry when the rows do not fill the list, as with the five entries of the
        // fixture.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, list->viewport()->height() - 3));
    } else if (verb == QLatin1String("drag")) {
        // A press on the first row, a move to the midpoint, a move to the last row and a release;
        // the midpoint gives the view an intermediate position to pass through, as a real drag
        // would.
        const QPoint from = centre_of(list, words.at(1).toInt());
        const QPoint to = centre_of(list, words.at(2).toInt());
        send_mouse(list, QEvent::MouseButtonPress, from, Qt::LeftButton);
        send_mouse(list, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send_mouse(list, QEvent::MouseMove, to, Qt::LeftButton);
        send_mouse(list, QEvent::MouseButtonRelease, to, Qt::NoButton);
    } else if (verb == QLatin1String("key")) {
        // Only "Down" and "Up" are named; any other key word, such as "End", becomes the End key.
        const int key = words.at(1) == QLatin1String("Down") ? Qt::Key_Down
                        : words.at(1) == QLatin1String("Up") ? Qt::Key_Up
                                                             : Qt::Key_End;
        QTest::keyClick(list, Qt::Key(key));
    } else if (verb == QLatin1String("ctrl-space")) {
        QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    } else {
        // Aborts the whole run, so that a misspelt gesture in a data table can never pass as a
        // gesture that did nothing.
        qFatal("unknown gesture");
    }
}

// Puts a known 20 by 10 pixmap in both the stored preview and the label without decoding any file,
// so later checks can tell by its size whether an action kept it or cleared it.
void show_some_preview(FileAssignerApp &app)
{
    app.image_tk = QPixmap(20, 10);
    app.image_tk->fill(Qt::green);
    app.image_preview_label->setPixmap(*app.image_tk);
}

} // namespace

// Each slot starts a fresh WindowFixture and, through init, a fresh fixture directory, so no test
// sees another's files, selections or status; the slots are grouped as layout, selection,
// directory choice, preview and marks.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function and before every data row, which is what
    // rebuilds the fixture directory each time.
    void init();

    void starts_empty_with_a_blue_prompt();
    void only_the_middle_area_grows();
    void content_never_resizes_the_window_data();
    void content_never_resizes_the_window();

    void user_selection_data();
    void user_selection();
    void program_changes_are_not_user_selections();
    void the_two_lists_keep_their_own_selection();
    void lists_put_nothing_on_the_clipboard();
    void lists_scroll_without_scroll_bars();
    void keyboard_and_screen_reader_reach_every_control();

    void choosing_a_directory_data();
    void choosing_a_directory();
    void cancelling_after_a_choice_changes_nothing();
    void choosing_again_refreshes_everything();
    void a_missing_directory_is_reported_before_the_status_changes();
    void a_later_unreadable_choice_empties_the_lists_only();
    void an_unreadable_choice_says_why_in_the_lists_data();
    void an_unreadable_choice_says_why_in_the_lists();
    void names_that_look_like_markup_show_as_written_data();
    void names_that_look_like_markup_show_as_written();

    void selecting_a_png_shows_its_thumbnail_data();
    void selecting_a_png_shows_its_thumbnail();
    void a_click_on_the_selected_png_decodes_it_again();
    void a_failed_preview_turns_the_status_red_until_the_next_choice();
    void refilling_the_lists_leaves_the_preview_empty();
    void selecting_an_mp3_leaves_the_preview();

    void tracks_with_their_picture_are_marked_data();
    void tracks_with_their_picture_are_marked();
    void pictures_of_tracks_are_marked_data();
    void pictures_of_tracks_are_marked();
    void both_lists_have_one_line_height();
    void the_marks_are_drawn_sharp_on_any_scheme();
    void a_rename_marks_the_track_that_got_its_picture();

private:
    // Held by pointer so that init can replace it before each test; assigning a new one destroys
    // the previous directory.
    std::unique_ptr<FixtureDirectory> music_;
};

void TestMainWindow::init()
{
    // The program's only voice is its window: any warning Qt prints fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    // A new directory for every test, so files a test adds, such as the 300 extra tracks or the
    // symbolic link, never leak into the next.
    music_ = std::make_unique<FixtureDirectory>();
    // A failed check here ends the current test function before it runs on a missing directory.
    QVERIFY(music_->is_valid());
    const QByteArray root = music_->bytes();
    // The names cover both cases of each extension, a name with two extensions, a file that is
    // neither kind and a name whose bytes are not valid UTF-8; choosing_a_directory_data expects
    // three MP3 and five PNG entries from them.
    for (const char *name : {"b.mp3", "A.mp3", "c.MP3", "cover.png", "back.PNG", "x.mp3.png", "notes.txt",
                             "\xff.png"})
        make_file(root + '/' + name);
    // A directory named like a picture: it is listed as a PNG entry, and choosing it gives a
    // readable directory with nothing to list.
    make_directory(root + "/album.png");
}

// Checks the window as it is before any choice: title, size, empty lists with no selection, no
// preview, the prompt in blue and the fonts of the buttons and headings.
void TestMainWindow::starts_empty_with_a_blue_prompt()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;

    QCOMPARE(window.master.windowTitle(), QStringLiteral("Narzędzie do przypisywania plików"));
    QCOMPARE(window.master.size(), QSize(1000, 650));
    // The scaled run of this test must really run on a scaled screen.
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;
    QCOMPARE(window.master.devicePixelRatioF(), scale);
    QCOMPARE(app.selected_directory, QString());
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 0);
    QCOMPARE(app.png_listbox->model()->rowCount(), 0);
    QCOMPARE(app.mp3_listbox->selected_row(), -1);
    QCOMPARE(app.png_listbox->selected_row(), -1);
    QVERIFY(!app.image_tk.has_value());
    QVERIFY(app.image_preview_label->pixmap().isNull());
    QCOMPARE(app.status_label->text(), QStringLiteral("Wybierz katalog..."));
    QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));

    QCOMPARE(app.choose_directory_button->text(), QStringLiteral("Wybierz katalog"));
    QCOMPARE(app.assign_button->text(), QStringLiteral("PRZYPISZ I ZMIEŃ NAZWĘ"));
    QCOMPARE(app.assign_button->font().family(), QStringLiteral("Helvetica"));
    QCOMPARE(app.assign_button->font().pointSize(), 14);
    QVERIFY(app.assign_button->font().bold());
    // Every heading must be found among the window's labels by its exact text; the first label
    // with that text is the one whose font is checked.
    for (const QString &heading : {QStringLiteral("Pliki MP3"), QStringLiteral("Pliki PNG"), QStringLiteral("Podgląd PNG")}) {
        const QList<QLabel *> labels = window.master.findChildren<QLabel *>();
        const auto found = std::find_if(labels.begin(), labels.end(), [&](QLabel *l) { return l->text() == heading; });
        QVERIFY2(found != labels.end(), qPrintable(heading));
        QCOMPARE((*found)->font().family(), QStringLiteral("Helvetica"));
        QCOMPARE((*found)->font().pointSize(), 12);
        QVERIFY(!(*found)->font().bold());
    }
}

// Records the heights of every band at the starting size, then grows the window by 300 pixels each
// way; only the middle area may take the extra height.
void TestMainWindow::only_the_middle_area_grows()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    settle(window.master);
    const int path_height = app.path_frame->height();
    const int button_height = app.button_frame->height();
    const int status_height = app.status_label->height();
    const int middle_height = app.main_frame->height();

    window.master.resize(1300, 950);
    settle(window.master);

    QCOMPARE(app.path_frame->height(), path_height);
    QCOMPARE(app.button_frame->height(), button_height);
    QCOMPARE(app.status_label->height(), status_height);
    // The whole 300 extra pixels of height go to the middle area, from 650 to 950, and none to the
    // path, button or status bands.
    QCOMPARE(app.main_frame->height(), middle_height + 300);
    QCOMPARE(app.path_frame->width(), 1300);

    // Three equal columns, 10 pixels from the window's edges plus 5 of their own, 10 apart.
    const QWidget *mp3_column = app.mp3_listbox->parentWidget();
    const QWidget *png_column = app.png_listbox->parentWidget();
    const QWidget *preview_column = app.image_preview_label->parentWidget();
    // 15 is the window's 10 pixel margin plus the column's own 5.
    QCOMPARE(mp3_column->x(), 15);
    // QRect::right is inclusive, so right() + 1 is the first pixel after the column and the next
    // one starts 10 pixels further on.
    QCOMPARE(png_column->x(), mp3_column->geometry().right() + 1 + 10);
    QCOMPARE(preview_column->x(), png_column->geometry().right() + 1 + 10);
    // With a 1300 pixel window the last column ends at 1285, mirroring the 15 pixels on the left.
    QCOMPARE(preview_column->geometry().right() + 1, 1300 - 15);
    // Integer division of the width between three columns can leave one pixel over, hence a
    // tolerance of one.
    QVERIFY(qAbs(mp3_column->width() - png_column->width()) <= 1);
    QVERIFY(qAbs(png_column->width() - preview_column->width()) <= 1);
    QCOMPARE(app.mp3_listbox->width(), mp3_column->width());
    // The status text sits centred on 650, half of 1300, within a pixel for an odd split.
    QVERIFY(qAbs(app.status_label->geometry().center().x() - 650) <= 1);
}

// One row adds a 240 character file name of each kind, which with its extension stays under the
// usual 255 byte name limit; the other puts a 3009 character line on the status label.
void TestMainWindow::content_never_resizes_the_window_data()
{
    QTest::addColumn<QByteArray>("long_file_name");
    QTest::addColumn<QString>("long_status");

    QTest::newRow("a long file name in each list")
        << QByteArray(240, 'w') << QString();
    QTest::newRow("a long path on the status line")
        << QByteArray() << QStringLiteral("Katalog: ") + QString(3000, QLatin1Char('W'));
}

void TestMainWindow::content_never_resizes_the_window()
{
    QFETCH(QByteArray, long_file_name);
    QFETCH(QString, long_status);

    // Only the file name row creates files; the status row leaves the fixture as init made it.
    if (!long_file_name.isEmpty()) {
        make_file(music_->bytes() + '/' + long_file_name + ".mp3");
        make_file(music_->bytes() + '/' + long_file_name + ".png");
    }
    WindowFixture window;
    window.choose(music_->path());
    if (!long_status.isEmpty())
        window.app.set_status(long_status, StatusState::directory);
    settle(window.master);

    // Neither long content may grow the window beyond the 1000 by 650 it opened at.
    QCOMPARE(window.master.size(), QSize(1000, 650));
    QVERIFY(window.master.minimumWidth() <= 1000);
    // Checks the middle area was not squeezed to make room for the long text either.
    QVERIFY(window.app.main_frame->height() > 100);
}

// Each row plays gestures on the PNG list, then expects the selected row and the number of
// user-selection signals; a repeated click on the same row reports twice, while a click on empty
// space, Ctrl+Space or an arrow past the last of the five rows adds no report.
void TestMainWindow::user_selection_data()
{
    QTest::addColumn<QStringList>("gestures");
    QTest::addColumn<int>("selected_row");
    QTest::addColumn<int>("reports");

    QTest::newRow("a click selects") << QStringList{"click 1"} << 1 << 1;
    QTest::newRow("a click on the selected entry reports again") << QStringList{"click 1", "click 1"} << 1 << 2;
    QTest::newRow("a click moves the selection") << QStringList{"click 1", "click 3"} << 3 << 2;
    QTest::newRow("ctrl+click does not deselect") << QStringList{"click 1", "ctrl-click 1"} << 1 << 2;
    QTest::newRow("ctrl+click on another entry moves") << QStringList{"click 1", "ctrl-click 2"} << 2 << 2;
    QTest::newRow("a click below the entries keeps the selection") << QStringList{"click 1", "click-empty"} << 1 << 1;
    QTest::newRow("ctrl+space does not deselect") << QStringList{"click 1", "ctrl-space"} << 1 << 1;
    QTest::newRow("the arrow keys move the selection") << QStringList{"click 1", "key Down", "key Down", "key Up"} << 2 << 4;
    QTest::newRow("an arrow past the end changes nothing") << QStringList{"click 4", "key Down"} << 4 << 1;
    QTest::newRow("a drag with the button held moves it") << QStringList{"drag 0 3"} << 3 << 3;
    QTest::newRow("the keyboard selects from nothing") << QStringList{"key Down"} << 0 << 1;
}

// The list always ends with exactly one selected row, whatever gestures were played.
void TestMainWindow::user_selection()
{
    QFETCH(QStringList, gestures);
    QFETCH(int, selected_row);
    QFETCH(int, reports);

    WindowFixture window;
    window.choose(music_->path());
    SingleSelectionListView *list = window.app.png_listbox;
    // The five PNG entries of the fixture; the rows named in the gestures, up to 4, rely on this
    // count.
    QCOMPARE(list->model()->rowCount(), 5);
    // The spy starts after the directory is chosen, so filling the list is never counted as a user
    // report.
    QSignalSpy spy(list, &SingleSelectionListView::selected_by_user);

    for (const QString &gesture : gestures)
        play(list, gesture);

    QCOMPARE(list->selected_row(), selected_row);
    // Exactly one selected row: neither Ctrl+click nor Ctrl+Space may add or remove one.
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(spy.count(), reports);
}

// Selects a row by hand, then refills the lists twice by program; neither refill may emit a user
// selection, and both leave no row selected.
void TestMainWindow::program_changes_are_not_user_selections()
{
    WindowFixture window;
    window.choose(music_->path());
    SingleSelectionListView *list = window.app.png_listbox;
    play(list, QStringLiteral("click 2"));
    QSignalSpy spy(list, &SingleSelectionListView::selected_by_user);

    window.app.populate_lists();
    window.choose(music_->path());

    QCOMPARE(spy.count(), 0);
    QCOMPARE(list->selected_row(), -1);
}

// A selection in one list never moves or clears the other's: Up in the track list moves it from 2
// to 1 while the picture list stays on 1.
void TestMainWindow::the_two_lists_keep_their_own_selection()
{
    WindowFixture window;
    window.choose(music_->path());
    play(window.app.mp3_listbox, QStringLiteral("click 2"));
    play(window.app.png_listbox, QStringLiteral("click 1"));
    QCOMPARE(window.app.mp3_listbox->selected_row(), 2);
    play(window.app.mp3_listbox, QStringLiteral("key Up"));
    QCOMPARE(window.app.png_listbox->selected_row(), 1);
    QCOMPARE(window.app.mp3_listbox->selected_row(), 1);
}

// Puts a known text on the clipboard, and on the selection clipboard where the platform has one,
// then presses both common copy shortcuts in each list and checks the known text is still there.
void TestMainWindow::lists_put_nothing_on_the_clipboard()
{
    WindowFixture window;
    window.choose(music_->path());
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("sentinel"));
    // Only platforms with a separate selection clipboard support this mode, so it is set and
    // checked only there.
    if (clipboard->supportsSelection())
        clipboard->setText(QStringLiteral("sentinel"), QClipboard::Selection);

    for (SingleSelectionListView *list : {window.app.mp3_listbox, window.app.png_listbox}) {
        play(list, QStringLiteral("click 1"));
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(list, Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("sentinel"));
        if (clipboard->supportsSelection())
            QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("sentinel"));
    }
}

// Adds 300 tracks named 1000.mp3 to 1299.mp3 so that the track list is far taller than its
// viewport.
void TestMainWindow::lists_scroll_without_scroll_bars()
{
    const QByteArray root = music_->bytes();
    for (int i = 0; i < 300; ++i)
        make_file(root + '/' + QByteArray::number(1000 + i) + ".mp3");
    WindowFixture window;
    window.choose(music_->path());
    SingleSelectionListView *list = window.app.mp3_listbox;
    QScrollBar *bar = list->verticalScrollBar();
    // The bars stay hidden, yet the vertical one still carries the range that the wheel and the
    // keyboard scroll through.
    QVERIFY(!bar->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    QTRY_VERIFY(bar->maximum() > 0); // the view lays its items out on the next turn of the loop
    QCOMPARE(bar->value(), 0);

    const QPoint inside = list->viewport()->rect().center();
    // A delta of -120 is one wheel notch away from the user, which scrolls the list down from 0.
    QWheelEvent wheel(inside, list->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
    QVERIFY(bar->value() > 0);

    // Clicking row 0 gives the list a current row; End then selects the last of the 303 tracks and
    // must scroll it into view, taking the bar to its maximum.
    play(list, QStringLiteral("click 0"));
    play(list, QStringLiteral("key End"));
    QCOMPARE(list->selected_row(), list->model()->rowCount() - 1);
    QCOMPARE(bar->value(), bar->maximum());
}

// Checks the accessible name of each list and of the preview against its heading, then the Tab
// order and that Return and Space press the focused button.
void TestMainWindow::keyboard_and_screen_reader_reach_every_control()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    const auto accessible_name = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    };
    QCOMPARE(accessible_name(app.mp3_listbox), QStringLiteral("Pliki MP3"));
    QCOMPARE(accessible_name(app.png_listbox), QStringLiteral("Pliki PNG"));
    QCOMPARE(accessible_name(app.image_preview_label), QStringLiteral("Podgląd PNG"));
    // The status line is read by its own changing text.
    app.set_status(QStringLiteral("Katalog: /muzyka"), StatusState::directory);
    // The label's accessible name follows its text, so a screen reader reads the current status.
    QCOMPARE(accessible_name(app.status_label), QStringLiteral("Katalog: /muzyka"));

    // The window must be active before focus and Tab key presses take effect, hence the wait.
    QApplication::setActiveWindow(&window.master);
    QVERIFY(QTest::qWaitForWindowActive(&window.master));
    app.choose_directory_button->setFocus();
    // Tab from the directory button visits the two lists and the assign button and returns to the
    // directory button, closing the cycle.
    const QList<QWidget *> tab_order = {app.mp3_listbox, app.png_listbox, app.assign_button,
                                        app.choose_directory_button};
    for (QWidget *expected : tab_order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }

    // Return and Space press the focused button.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // Each key press opens the chooser once and needs an answer queued first; the directory is
        // cleared afterwards so the second key must set it anew to pass.
        window.dialogs.directory_answers.append(music_->path());
        QTest::keyClick(app.choose_directory_button, key);
        QCOMPARE(app.selected_directory, music_->path());
        app.selected_directory.clear();
    }
    // Two presses, two chooser openings: neither key opened the chooser twice or not at all.
    QCOMPARE(window.dialogs.chooser_titles.size(), 2);
}

// Each answer is a suffix to the fixture's path; the expected lists give entries in display order,
// where the non-UTF-8 name appears with its byte escaped, and the status either shows the chosen
// path in black or keeps the blue prompt.
void TestMainWindow::choosing_a_directory_data()
{
    QTest::addColumn<QString>("answer"); // relative to the fixture; "<cancel>" cancels
    QTest::addColumn<QStringList>("mp3_entries");
    QTest::addColumn<QStringList>("png_entries");
    QTest::addColumn<QList<ScriptedDialogs::Message>>("messages");
    QTest::addColumn<bool>("status_changes");

    const QStringList mp3 = {"A.mp3", "b.mp3", "c.MP3"};
    const QStringList png = {"album.png", "back.PNG", "cover.png", "x.mp3.png", QStringLiteral("\\xff.png")};
    const QList<ScriptedDialogs::Message> none;
    const QList<ScriptedDialogs::Message> not_found = {
        {Kind::error, QStringLiteral("Błąd"), QStringLiteral("Nie znaleziono wybranego katalogu.")}};

    QTest::newRow("a directory") << QString() << mp3 << png << none << true;
    QTest::newRow("the same with a trailing slash") << QStringLiteral("/") << mp3 << png << none << true;
    QTest::newRow("nothing to list") << QStringLiteral("/album.png") << QStringList() << QStringList() << none << true;
    // A missing path shows one error message and empty lists, yet the status still changes to the
    // chosen path.
    QTest::newRow("a path that does not exist") << QStringLiteral("/gone") << QStringList() << QStringList()
                                                << not_found << true;
    // A file chosen as the first directory shows no message and leaves the blue prompt, though
    // selected_directory still takes the path.
    QTest::newRow("a file, not a directory") << QStringLiteral("/cover.png") << QStringList() << QStringList()
                                             << none << false;
    QTest::newRow("cancelled") << QStringLiteral("<cancel>") << QStringList() << QStringList() << none << false;
}

void TestMainWindow::choosing_a_directory()
{
    QFETCH(QString, answer);
    QFETCH(QStringList, mp3_entries);
    QFETCH(QStringList, png_entries);
    QFETCH(QList<ScriptedDialogs::Message>, messages);
    QFETCH(bool, status_changes);

    WindowFixture window;
    const bool cancel = answer == QLatin1String("<cancel>");
    // A cancel is an empty answer, so selected_directory is expected to stay empty too.
    const QString path = cancel ? QString() : music_->path() + answer;
    window.choose(path);
    FileAssignerApp &app = window.app;

    // The chooser opens exactly once per choice, with its title, whatever the answer.
    QCOMPARE(window.dialogs.chooser_titles, QStringList{QStringLiteral("Wybierz katalog z plikami")});
    QCOMPARE(entries(app.mp3_listbox), mp3_entries);
    QCOMPARE(entries(app.png_listbox), png_entries);
    QCOMPARE(app.mp3_listbox->selected_row(), -1);
    QCOMPARE(app.png_listbox->selected_row(), -1);
    QCOMPARE(window.dialogs.messages, messages);
    QCOMPARE(app.selected_directory, path);
    if (status_changes) {
        // The status text is the prefix plus the path exactly as chosen, a trailing slash
        // included.
        QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + path);
        QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x00));
    } else {
        QCOMPARE(app.status_label->text(), QStringLiteral("Wybierz katalog..."));
        QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
    }
}

// Sets up lists, two selections and a preview, then cancels a second choice; every part must be
// exactly as before, the preview still 20 by 10.
void TestMainWindow::cancelling_after_a_choice_changes_nothing()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(music_->path());
    play(app.mp3_listbox, QStringLiteral("click 1"));
    play(app.png_listbox, QStringLiteral("click 2"));
    show_some_preview(app);
    const QString status = app.status_label->text();

    window.choose(QString());

    QCOMPARE(app.selected_directory, music_->path());
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 3);
    QCOMPARE(app.mp3_listbox->selected_row(), 1);
    QCOMPARE(app.png_listbox->selected_row(), 2);
    QVERIFY(app.image_tk.has_value());
    QCOMPARE(app.image_preview_label->pixmap().size(), QSize(20, 10));
    QCOMPARE(app.status_label->text(), status);
    QVERIFY(window.dialogs.messages.isEmpty());
}

// A new file added after the first choice must appear on the second, and both selections and the
// preview are cleared even though the path is the same.
void TestMainWindow::choosing_again_refreshes_everything()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(music_->path());
    play(app.mp3_listbox, QStringLiteral("click 1"));
    play(app.png_listbox, QStringLiteral("click 2"));
    show_some_preview(app);
    make_file(music_->bytes() + "/new.mp3");

    window.choose(music_->path());

    QCOMPARE(entries(app.mp3_listbox), (QStringList{"A.mp3", "b.mp3", "c.MP3", "new.mp3"}));
    QCOMPARE(app.mp3_listbox->selected_row(), -1);
    QCOMPARE(app.png_listbox->selected_row(), -1);
    QVERIFY(!app.image_tk.has_value());
    QVERIFY(app.image_preview_label->pixmap().isNull());
}

// The dialog hook runs while the error message is open; it records that by then the lists are
// already empty but the status still shows the previous directory, which changes only after the
// message is closed.
void TestMainWindow::a_missing_directory_is_reported_before_the_status_changes()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(music_->path());
    show_some_preview(app);
    QString status_while_open;
    int rows_while_open = -1;
    window.dialogs.while_open = [&] {
        status_while_open = app.status_label->text();
        rows_while_open = app.mp3_listbox->model()->rowCount();
    };
    const QString gone = music_->path() + QStringLiteral("/gone");

    window.choose(gone);

    QCOMPARE(window.dialogs.messages.size(), 1);
    QCOMPARE(status_while_open, QStringLiteral("Katalog: ") + music_->path());
    QCOMPARE(rows_while_open, 0);
    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + gone);
    QVERIFY(!app.image_tk.has_value());
}

// Choosing a file after a good directory empties the lists and the preview, but keeps the old
// status and shows no message; the final good choice proves the window still lists.
void TestMainWindow::a_later_unreadable_choice_empties_the_lists_only()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(music_->path());
    show_some_preview(app);
    const QString file_path = music_->path() + QStringLiteral("/cover.png");

    window.choose(file_path);

    QCOMPARE(app.selected_directory, file_path);
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 0);
    QCOMPARE(app.png_listbox->model()->rowCount(), 0);
    QVERIFY(!app.image_tk.has_value());
    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + music_->path());
    QVERIFY(window.dialogs.messages.isEmpty());
    // The window stays usable: the next good choice lists again.
    window.choose(music_->path());
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 3);
}

namespace {

// The height of the band of the list's viewport that holds green pixels, the placeholder colour
// the test gives the lists, blended with the base colour or not; in logical pixels, 0 for none.
double inked_height(SingleSelectionListView *list)
{
    // Grabbing the viewport captures what is drawn, placeholder text included; RGB32 drops alpha
    // so each pixel reads as its colour on the base.
    const QImage image = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int top = image.height();
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A pixel counts as ink when green exceeds both red and blue by more than 60, which
            // holds for the placeholder green and for edge pixels where it is partly blended with
            // a light or dark base.
            if (pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // The inked band runs from the first to the last such row inclusive, converted to logical
    // pixels: rows 4 to 35 on a scale of 2 give 32 / 2 = 16.
    return bottom < 0 ? 0.0 : (bottom - top + 1) / image.devicePixelRatio();
}

// The description of the list itself, not of one of its rows.
QString accessible_description(SingleSelectionListView *list)
{
    return QAccessible::queryAccessibleInterface(list)->text(QAccessible::Description);
}

} // namespace

// Each row names a fixture entry to choose and the system error text expected after the fixed
// prefix and before the quoted path.
void TestMainWindow::an_unreadable_choice_says_why_in_the_lists_data()
{
    QTest::addColumn<QByteArray>("entry"); // made in the fixture, then chosen
    QTest::addColumn<QString>("failure");  // after the chosen path

    QTest::newRow("a file, not a directory") << QByteArray("cover.png") << QStringLiteral("[Errno 20] Not a directory");
    QTest::newRow("a link that leads to itself")
        << QByteArray("loop") << QStringLiteral("[Errno 40] Too many levels of symbolic links");
}

// The lists say why they are empty, in the placeholder colour and to screen readers, until they
// are filled again; an empty directory that is read says nothing.
void TestMainWindow::an_unreadable_choice_says_why_in_the_lists()
{
    // The empty-list text must show on both lists, be read out, and wrap; it goes away when an
    // empty directory is read and when the lists are filled again.
    QFETCH(QByteArray, entry);
    QFETCH(QString, failure);
    // A relative link named loop that points at loop, in the same directory, so opening it as a
    // directory fails; it is neither a track nor a picture, so the good choice still lists three
    // tracks.
    QVERIFY(::symlink("loop", (*music_ / "loop").constData()) == 0);
    WindowFixture window;
    FileAssignerApp &app = window.app;
    // The lists' placeholder colour is set to a distinct green so that inked_height can find the
    // drawn empty-list text on any scheme.
    const QColor ink(0x00, 0xC0, 0x00);
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox}) {
        QPalette palette = list->palette();
        palette.setColor(QPalette::PlaceholderText, ink);
        list->setPalette(palette);
    }
    window.choose(music_->path());
    // The same path as a QString, decoded the way Qt decodes file names.
    const QString path = QFile::decodeName(*music_ / entry);

    window.choose(path);

    // The expected text is the fixed prefix, the error text, then the path in single quotes.
    const QString expected = QStringLiteral("Nie udało się odczytać katalogu: ") + failure + QStringLiteral(": '")
                             + path + QLatin1Char('\'');
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox}) {
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(list->empty_text(), expected);
        QCOMPARE(accessible_description(list), expected);
        // The text is wider than the list: drawn, it wraps onto more than one line.
        QVERIFY2(inked_height(list) > 1.5 * list->fontMetrics().height(),
                 qPrintable(QString::number(inked_height(list))));
    }
    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + music_->path());
    QVERIFY(window.dialogs.messages.isEmpty());

    // An empty but readable directory leaves the lists empty with no text, no description and
    // nothing drawn.
    window.choose(music_->path() + QStringLiteral("/album.png"));
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox}) {
        QCOMPARE(list->model()->rowCount(), 0);
        QCOMPARE(list->empty_text(), QString());
        QCOMPARE(accessible_description(list), QString());
        QCOMPARE(inked_height(list), 0.0);
    }

    // A failure followed by a good choice: refilling the lists must clear the failure text.
    window.choose(path);
    window.choose(music_->path());
    QCOMPARE(app.mp3_listbox->model()->rowCount(), 3);
    for (SingleSelectionListView *list : {app.mp3_listbox, app.png_listbox}) {
        QCOMPARE(list->empty_text(), QString());
        QCOMPARE(accessible_description(list), QString());
        QCOMPARE(inked_height(list), 0.0);
    }
}

namespace {

// A directory of pictures: wide.png 1000 x 500, tall.png 500 x 1000, small.png 100 x 80 and
// notes.png, which holds text. Listed in the order notes, small, tall, wide.
struct PictureDirectory
{
    // Removed with the struct, like every FixtureDirectory.
    FixtureDirectory directory;

    // Three pictures of known sizes, a text file with a picture's extension and two tracks; by
    // name the pictures list as notes, small, tall, wide, which are the rows the click gestures
    // use.
    PictureDirectory()
    {
        picture("wide.png", QSize(1000, 500));
        picture("tall.png", QSize(500, 1000));
        picture("small.png", QSize(100, 80));
        make_file(directory / "notes.png", "Track list, side A\n");
        make_file(directory / "song.mp3");
        make_file(directory / "tune.mp3");
    }

    void picture(const QByteArray &name, QSize size)
    {
        // A failed write aborts the run rather than leave a test to fail later for a missing
        // picture.
        if (!photo_like_image(size, 10).save(QFile::decodeName(directory / name), "PNG"))
            qFatal("could not write a fixture image");
    }
};

// Sizes that agree exactly on an unscaled screen; on a scaled one the device pixels of the shorter
// side need not divide evenly by the scale, which may put either size one pixel off.
void verify_size(QSize actual, QSize expected, qreal scale)
{
    // Zero tolerance on an unscaled screen; one pixel either way on a scaled one.
    const int tolerance = scale == 1.0 ? 0 : 1;
    // QCOMPARE runs only when outside the tolerance, so that a failure prints both sizes.
    if (qAbs(actual.width() - expected.width()) > tolerance || qAbs(actual.height() - expected.height()) > tolerance)
        QCOMPARE(actual, expected);
}

// `size` is in logical pixels: the thumbnail takes the same room on a scaled screen.
void verify_preview(const FileAssignerApp &app, QSize size)
{
    // Checks the stored preview's logical size, the label's size hint, and through the cache key
    // that the label shows this very pixmap and not a copy made later.
    QVERIFY(app.image_tk.has_value());
    const qreal scale = app.master.devicePixelRatioF();
    verify_size(app.image_tk->deviceIndependentSize().toSize(), size, scale);
    verify_size(app.image_preview_label->sizeHint(), size, scale);
    QCOMPARE(app.image_preview_label->pixmap().cacheKey(), app.image_tk->cacheKey());
}

// Both the stored pixmap and the label must be empty.
void verify_no_preview(const FileAssignerApp &app)
{
    QVERIFY(!app.image_tk.has_value());
    QVERIFY(app.image_preview_label->pixmap().isNull());
}

} // namespace

// Each name holds characters that rich-text rendering would take as tags, comments or entities.
void TestMainWindow::names_that_look_like_markup_show_as_written_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("heading") << QStringLiteral("<h1>Muzyka");
    QTest::newRow("bold and an open comment") << QStringLiteral("a<b>b<!--");
    QTest::newRow("entity") << QStringLiteral("R&amp;B &lt;");
    QTest::newRow("image") << QStringLiteral("<img src=x>okładki");
}

// Makes a directory with the markup-like name holding an empty picture of the same name, then
// checks the status shows the directory path and both preview errors with every character as
// written.
void TestMainWindow::names_that_look_like_markup_show_as_written()
{
    QFETCH(QString, name);
    const QString directory = music_->path() + QLatin1Char('/') + name;
    make_directory(QFile::encodeName(directory));
    make_file(QFile::encodeName(directory + QStringLiteral("/") + name + QStringLiteral(".png")));

    WindowFixture window;
    FileAssignerApp &app = window.app;
    // The status line as it is drawn and read out: a label that took its text for markup would
    // show only what the markup leaves of it.
    const auto shown = [&] { return QAccessible::queryAccessibleInterface(app.status_label)->text(QAccessible::Name); };
    window.choose(directory);
    QCOMPARE(shown(), QStringLiteral("Katalog: ") + directory);

    // The empty file gives the empty-file error; after it is removed the same click gives the
    // system's missing-file error with the full path.
    play(app.png_listbox, QStringLiteral("click 0"));
    QCOMPARE(shown(), QStringLiteral("Błąd podglądu: plik jest pusty"));
    QVERIFY(QFile::remove(directory + QStringLiteral("/") + name + QStringLiteral(".png")));
    play(app.png_listbox, QStringLiteral("click 0"));
    QCOMPARE(shown(), QStringLiteral("Błąd podglądu: [Errno 2] No such file or directory: '") + directory
                          + QStringLiteral("/") + name + QStringLiteral(".png'"));
}

// The pictures are fitted within 250 pixels keeping their shape: 1000 by 500 becomes 250 by 125
// and 500 by 1000 becomes 125 by 250, while 100 by 80 is never enlarged; End lands on the last
// row, the wide picture.
void TestMainWindow::selecting_a_png_shows_its_thumbnail_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<bool>("shrunk"); // and so rendered at the screen's resolution

    QTest::newRow("a wide picture") << QStringLiteral("click 3") << QSize(250, 125) << true;
    QTest::newRow("a tall picture") << QStringLiteral("click 2") << QSize(125, 250) << true;
    QTest::newRow("a small picture keeps its size") << QStringLiteral("click 1") << QSize(100, 80) << false;
    QTest::newRow("with the keyboard") << QStringLiteral("key End") << QSize(250, 125) << true;
}

void TestMainWindow::selecting_a_png_shows_its_thumbnail()
{
    QFETCH(QString, gesture);
    QFETCH(QSize, shown);
    QFETCH(bool, shrunk);
    PictureDirectory pictures;
    WindowFixture window;
    window.choose(pictures.directory.path());
    // A key moves from a current row, so the list first gets one with a click on row 0, the text
    // file named like a picture.
    if (gesture.startsWith(QLatin1String("key")))
        play(window.app.png_listbox, QStringLiteral("click 0"));

    play(window.app.png_listbox, gesture);

    verify_preview(window.app, shown);
    const qreal scale = window.master.devicePixelRatioF();
    // A shrunk picture is drawn at device resolution, its logical size times the scale; the small
    // one keeps its own pixels, so its device size equals its logical size.
    verify_size(window.app.image_tk->size(), shrunk ? shown * scale : shown, scale);
    // Only click rows check the status: the keyboard row's first click, on the text file, has
    // already turned it red.
    if (gesture.startsWith(QLatin1String("click"))) {
        QCOMPARE(window.app.status_label->text(), QStringLiteral("Katalog: ") + pictures.directory.path());
        QCOMPARE(window.app.status_label->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x00));
    }
}

// A second click on the same row decodes the file again: after it is rewritten as 300 by 900 the
// preview becomes 300 * 250 / 900 = 83 pixels wide and 250 high.
void TestMainWindow::a_click_on_the_selected_png_decodes_it_again()
{
    PictureDirectory pictures;
    WindowFixture window;
    window.choose(pictures.directory.path());
    play(window.app.png_listbox, QStringLiteral("click 3"));
    verify_preview(window.app, QSize(250, 125));

    pictures.picture("wide.png", QSize(300, 900));
    play(window.app.png_listbox, QStringLiteral("click 3"));

    verify_preview(window.app, QSize(83, 250));
}

// Clicking the text file after a good picture clears the preview and turns the status red without
// a dialog; the red stays through a missing-file error and a later good preview, and only a new
// directory choice resets it.
void TestMainWindow::a_failed_preview_turns_the_status_red_until_the_next_choice()
{
    PictureDirectory pictures;
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(pictures.directory.path());
    play(app.png_listbox, QStringLiteral("click 3"));

    play(app.png_listbox, QStringLiteral("click 0"));

    verify_no_preview(app);
    QCOMPARE(app.status_label->text(), QStringLiteral("Błąd podglądu: plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP"));
    QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
    QVERIFY(window.dialogs.messages.isEmpty());

    // A missing file reports the system's error with its path.
    ::remove((pictures.directory / "tall.png").constData());
    play(app.png_listbox, QStringLiteral("click 2"));
    QCOMPARE(app.status_label->text(), QStringLiteral("Błąd podglądu: [Errno 2] No such file or directory: '")
                                           + pictures.directory.path() + QStringLiteral("/tall.png'"));

    // A good picture shows, and the red text stays.
    play(app.png_listbox, QStringLiteral("click 1"));
    verify_preview(app, QSize(100, 80));
    QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
    QVERIFY(app.status_label->text().endsWith(QStringLiteral("/tall.png'")));

    window.choose(pictures.directory.path());
    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + pictures.directory.path());
}

// Both a directory choice and a direct populate_lists call leave no preview and no picture
// selected; a later click still previews.
void TestMainWindow::refilling_the_lists_leaves_the_preview_empty()
{
    PictureDirectory pictures;
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(pictures.directory.path());
    play(app.png_listbox, QStringLiteral("click 3"));
    verify_preview(app, QSize(250, 125));

    window.choose(pictures.directory.path());
    verify_no_preview(app);
    app.populate_lists();
    verify_no_preview(app);
    QCOMPARE(app.png_listbox->selected_row(), -1);

    play(app.png_listbox, QStringLiteral("click 2"));
    verify_preview(app, QSize(125, 250));
}

// Selecting tracks by click and by key leaves the preview pixmap, the label's pixmap, the status
// and the picture selection as they were.
void TestMainWindow::selecting_an_mp3_leaves_the_preview()
{
    PictureDirectory pictures;
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(pictures.directory.path());
    play(app.png_listbox, QStringLiteral("click 2"));
    const qint64 shown = app.image_tk->cacheKey();
    const QString status = app.status_label->text();

    play(app.mp3_listbox, QStringLiteral("click 1"));
    play(app.mp3_listbox, QStringLiteral("key Up"));

    QCOMPARE(app.image_tk->cacheKey(), shown);
    QCOMPARE(app.image_preview_label->pixmap().cacheKey(), shown);
    QCOMPARE(app.status_label->text(), status);
    QCOMPARE(app.png_listbox->selected_row(), 2);
}

namespace {

// The description a track row carries once its picture is beside it.
const QString has_picture_text = QStringLiteral("Ma już obraz PNG");

// The accessible interface of the list has one child per row; a missing child yields a marker text
// so the comparison fails with it.
QString accessible_description(SingleSelectionListView *list, int row)
{
    QAccessibleInterface *entry = QAccessible::queryAccessibleInterface(list)->child(row);
    return entry ? entry->text(QAccessible::Description) : QStringLiteral("<no entry>");
}

// One description per model row, in row order.
QStringList accessible_descriptions(SingleSelectionListView *list)
{
    QStringList descriptions;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        descriptions.append(accessible_description(list, row));
    return descriptions;
}

// The text a tooltip shows: Qt renders it as markup when it guesses that it is markup.
QString visible_tooltip(const SingleSelectionListView *list, int row)
{
    // Decides the way a tooltip does, with Qt::mightBeRichText, and returns the plain text the
    // document keeps, so a tooltip that markup would change no longer matches the name.
    const QString tooltip = list->model()->index(row, 0).data(Qt::ToolTipRole).toString();
    QTextDocument document;
    if (Qt::mightBeRichText(tooltip))
        document.setHtml(tooltip);
    else
        document.setPlainText(tooltip);
    return document.toPlainText();
}

// Where the list's delegate puts a row's text or its mark.
QRect row_part(SingleSelectionListView *list, int row, QStyle::SubElement part)
{
    // Derives from the delegate only to reach its protected initStyleOption, so the option carries
    // the same icon, text and sizes the delegate gives when it paints.
    struct OptionReader : MarkedNameDelegate
    {
        using MarkedNameDelegate::initStyleOption;
    } reader;
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualRect(list->model()->index(row, 0));
    reader.initStyleOption(&option, list->model()->index(row, 0));
    // The list's own style places the part, so the rectangle matches the one it draws.
    return list->style()->subElementRect(part, &option, list);
}

int text_left(SingleSelectionListView *list, int row)
{
    return row_part(list, row, QStyle::SE_ItemViewItemText).left();
}

// The icon the model gives for the row's decoration; a null icon means the row has none.
QIcon mark_of(const SingleSelectionListView *list, int row)
{
    return list->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
}

// The highest contrast any fully drawn pixel of `pixmap` has against `background`, and how
// many such pixels there are.
std::pair<double, int> strongest_pixel(const QPixmap &pixmap, const QColor &background)
{
    // ARGB32 keeps alpha, so only pixels drawn at full opacity count; the maximum starts at 1.0,
    // the ratio of a colour with itself, which is what a pixmap without opaque pixels returns,
    // with a count of 0.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    double strongest = 1.0;
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) {
                ++opaque;
                strongest = std::max(strongest, contrast_ratio(QColor(image.pixel(x, y)), background));
            }
    return {strongest, opaque};
}

} // namespace

// Each row puts one track and one picture beside each other and says whether they pair; base names
// match case-sensitively, markup-like names are compared as written and runs of blanks are kept.
void TestMainWindow::tracks_with_their_picture_are_marked_data()
{
    QTest::addColumn<QByteArray>("mp3_name");
    QTest::addColumn<QByteArray>("png_name"); // beside it in the directory
    QTest::addColumn<bool>("marked");

    QTest::newRow("its picture beside it") << QByteArray("Song.mp3") << QByteArray("Song.png") << true;
    QTest::newRow("another letter case") << QByteArray("Song.mp3") << QByteArray("song.png") << false;
    QTest::newRow("a name like markup, marked")
        << QByteArray("a<b>b<!--.mp3") << QByteArray("a<b>b<!--.png") << true;
    QTest::newRow("a name like markup, unmarked") << QByteArray("x &lt; y.mp3") << QByteArray("<i>.png") << false;
    QTest::newRow("runs of blanks") << QByteArray("two  blanks.mp3") << QByteArray("two  blanks.png") << true;
}

// Both sides of one pair: the track says it has its picture, the picture names its track, each
// on its tooltip's second line too; every name in a list starts at the same place.
void TestMainWindow::tracks_with_their_picture_are_marked()
{
    // Adds a track and a picture whose names never pair, sorting after the others, as rows to
    // compare alignment with.
    QFETCH(QByteArray, mp3_name);
    QFETCH(QByteArray, png_name);
    QFETCH(bool, marked);
    FixtureDirectory directory;
    make_file(directory / mp3_name);
    make_file(directory / png_name);
    make_file(directory / "zz.mp3"); // never marked: the row to align with
    make_file(directory / "zz free.png");

    WindowFixture window;
    window.choose(directory.path());
    SingleSelectionListView *mp3_list = window.app.mp3_listbox;
    SingleSelectionListView *png_list = window.app.png_listbox;
    const QString mp3_text = QString::fromUtf8(mp3_name);
    const QString png_text = QString::fromUtf8(png_name);
    // The picture's description names its track after the fixed prefix.
    const QString picture_text = QStringLiteral("Obraz utworu ") + mp3_text;

    QCOMPARE(entries(mp3_list), (QStringList{mp3_text, QStringLiteral("zz.mp3")}));
    QCOMPARE(accessible_descriptions(mp3_list), (QStringList{marked ? has_picture_text : QString(), QString()}));
    // A marked row's tooltip has the name on the first line and its description on the second; an
    // unmarked one has only the name.
    QCOMPARE(visible_tooltip(mp3_list, 0), marked ? mp3_text + QLatin1Char('\n') + has_picture_text : mp3_text);
    QCOMPARE(visible_tooltip(mp3_list, 1), QStringLiteral("zz.mp3"));

    QCOMPARE(entries(png_list), (QStringList{png_text, QStringLiteral("zz free.png")}));
    QCOMPARE(accessible_descriptions(png_list), (QStringList{marked ? picture_text : QString(), QString()}));
    QCOMPARE(visible_tooltip(png_list, 0), marked ? png_text + QLatin1Char('\n') + picture_text : png_text);
    QCOMPARE(visible_tooltip(png_list, 1), QStringLiteral("zz free.png"));

    for (SingleSelectionListView *list : {mp3_list, png_list}) {
        // Marked and unmarked rows start their text at the same x, which needs unmarked rows to
        // keep the mark's room.
        QCOMPARE(text_left(list, 0), text_left(list, 1));
        // That room is at least one line of the font wide.
        QVERIFY(text_left(list, 0) >= list->fontMetrics().height());
    }
}

// Rows show how a picture is matched to a track: the track's base with a lower-case .png, compared
// byte for byte, whatever the case of the track's own extension; a name that is only .mp3 pairs
// with .mp3.png, and when two tracks match, the first one listed is named.
void TestMainWindow::pictures_of_tracks_are_marked_data()
{
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<QStringList>("descriptions"); // of the PNG list's entries, in list order

    const QString song = QStringLiteral("Obraz utworu Song.mp3");
    QTest::newRow("its track beside it") << QByteArrayList{"Song.mp3", "Song.png"} << QStringList{song};
    QTest::newRow("no track of that name") << QByteArrayList{"Tune.mp3", "Song.png"} << QStringList{QString()};
    QTest::newRow("an upper-case extension is not the picture's")
        << QByteArrayList{"Song.mp3", "Song.PNG"} << QStringList{QString()};
    QTest::newRow("another letter case of the base")
        << QByteArrayList{"Song.mp3", "song.png"} << QStringList{QString()};
    QTest::newRow("the track's upper-case extension does not matter")
        << QByteArrayList{"Song.MP3", "Song.png"} << QStringList{QStringLiteral("Obraz utworu Song.MP3")};
    QTest::newRow("the track's whole name plus .png")
        << QByteArrayList{"Song.mp3", "Song.mp3.png"} << QStringList{QString()};
    QTest::newRow("no base: .mp3's picture is .mp3.png")
        << QByteArrayList{".mp3", ".mp3.png", ".png"} << QStringList{QStringLiteral("Obraz utworu .mp3"), QString()};
    QTest::newRow("dots in the base")
        << QByteArrayList{"Live.2020.mp3", "Live.2020.png", "Live.png"}
        << QStringList{QStringLiteral("Obraz utworu Live.2020.mp3"), QString()};
    QTest::newRow("not UTF-8, the same bytes")
        << QByteArrayList{"\xff\xfe.mp3", "\xff\xfe.png"}
        << QStringList{QStringLiteral("Obraz utworu \\xff\\xfe.mp3")};
    // A valid name that spells out the escapes shows as the bytes do; only the bytes tell them apart.
    QTest::newRow("not UTF-8, shown alike but other bytes")
        << QByteArrayList{"\xff\xfe.mp3", "\\xff\\xfe.png"} << QStringList{QString()};
    // Both tracks would give their picture this name; it names the first in the list.
    QTest::newRow("two tracks share the picture's name")
        << QByteArrayList{"Song.mp3", "Song.MP3", "Song.png"} << QStringList{QStringLiteral("Obraz utworu Song.MP3")};
}

// Creates the entries, chooses their directory, then compares every picture row's description,
// mark and tooltip with the expected descriptions.
void TestMainWindow::pictures_of_tracks_are_marked()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(QStringList, descriptions);
    FixtureDirectory directory;
    for (const QByteArray &entry : entries)
        make_file(directory / entry);

    WindowFixture window;
    window.choose(directory.path());

    QCOMPARE(accessible_descriptions(window.app.png_listbox), descriptions);
    for (int row = 0; row < int(descriptions.size()); ++row) {
        const QIcon mark = mark_of(window.app.png_listbox, row);
        // Every row has an icon, so unmarked rows hold the mark's room and stay aligned with
        // marked ones.
        QVERIFY(!mark.isNull()); // unmarked rows keep the mark's room
        const QString name = window.app.png_listbox->model()->index(row, 0).data().toString();
        // The tooltip is the name alone, or the name and the description on a second line.
        QCOMPARE(visible_tooltip(window.app.png_listbox, row),
                 descriptions.at(row).isEmpty() ? name : name + QLatin1Char('\n') + descriptions.at(row));
    }
}

// A track and its picture stand side by side: the lines of both lists are as high as a line of
// bare text in a list without marks, at any screen scale.
void TestMainWindow::both_lists_have_one_line_height()
{
    // Two tracks and two pictures, of which Song.mp3 and Song.png pair, so each list has one
    // marked row and one unmarked.
    FixtureDirectory directory;
    for (const char *name : {"Song.mp3", "Song.png", "Tune.mp3", "cover.png"})
        make_file(directory / name);
    WindowFixture window;
    window.choose(directory.path());
    settle(window.master);

    // A plain list with a plain model inside the window gives the reference height of a line of
    // text without a mark.
    QListView bare(&window.master);
    QStringListModel names({QStringLiteral("Song.png")});
    bare.setModel(&names);
    bare.show();
    const int line = bare.visualRect(names.index(0, 0)).height();
    // The reference line must hold at least one line of the font.
    QVERIFY(line >= window.app.mp3_listbox->fontMetrics().height());

    for (SingleSelectionListView *list : {window.app.mp3_listbox, window.app.png_listbox}) {
        QCOMPARE(list->model()->rowCount(), 2);
        for (int row : {0, 1}) {
            const QRect whole = list->visualRect(list->model()->index(row, 0));
            // Each row, marked or not, is exactly the reference height in both its laid-out
            // rectangle and its size hint.
            QCOMPARE(whole.height(), line);
            QCOMPARE(list->sizeHintForRow(row), line);
            // The mark fits the line, and is not shrunk to a speck to fit it.
            const QRect mark = row_part(list, row, QStyle::SE_ItemViewItemDecoration);
            QVERIFY2(whole.contains(mark), qPrintable(QStringLiteral("%1 px in %2 px").arg(mark.height()).arg(line)));
            // The mark is at least as tall as the font's ascent, so it is not shrunk to fit.
            QVERIFY(mark.height() >= list->fontMetrics().ascent());
        }
    }
}

// Each mark is drawn afresh for the screen's scale, in the text's colours of the scheme in use, so
// that it shows on a light and on a dark list, selected or not; the two marks are not alike.
void TestMainWindow::the_marks_are_drawn_sharp_on_any_scheme()
{
    // Song.mp3 and Song.png pair, so row 0 of each list is marked and row 1 is not.
    FixtureDirectory directory;
    make_file(directory / "Song.mp3");
    make_file(directory / "Song.png");
    make_file(directory / "Tune.mp3");
    make_file(directory / "cover.png");
    WindowFixture window;
    window.choose(directory.path());
    const QPalette original = QApplication::palette();
    // The guard restores the application palette when the function returns, also when a failed
    // check returns early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(original); });

    // The three schemes come from the test's colour_schemes header: one light and two dark.
    for (const QPalette &scheme : {light_scheme(), qt6ct_darker(), breeze_dark()}) {
        QApplication::setPalette(scheme);
        // The last marks drawn on this scheme, index 0 from the track list and index 1 from the
        // picture list, filled at the end of each list's marked row.
        QImage marks[2];
        for (SingleSelectionListView *list : {window.app.mp3_listbox, window.app.png_listbox}) {
            const qreal scale = list->devicePixelRatioF();
            const int side = list->fontMetrics().height();
            for (int row : {0, 1}) {
                const QIcon icon = mark_of(list, row);
                // Requested at one line's side and the list's ratio, so the pixmap must come back
                // side times scale in device pixels and carry that ratio.
                const QPixmap pixmap = icon.pixmap(QSize(side, side), scale);
                QCOMPARE(pixmap.size(), QSize(side, side) * scale);
                QCOMPARE(pixmap.devicePixelRatio(), scale);
                // Drawn afresh for the scale, the way a larger icon is drawn, not a small one enlarged.
                QImage drawn = pixmap.toImage();
                // Resets the ratio so the comparison below looks at pixels alone.
                drawn.setDevicePixelRatio(1.0);
                // The same icon asked for at the larger size and ratio 1.0; equal pixels show the
                // scaled pixmap was drawn at that size, not enlarged from a smaller one.
                const QImage large = icon.pixmap(QSize(side, side) * scale, 1.0).toImage();
                QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32), large.convertToFormat(QImage::Format_ARGB32));

                const auto [on_base, opaque] = strongest_pixel(pixmap, scheme.color(QPalette::Base));
                // Row 1 has no picture pair, so its icon must draw no opaque pixel at all.
                if (row == 1) {
                    QCOMPARE(opaque, 0); // the unmarked row's room stays empty
                    continue;
                }
                // A mark is a graphic: WCAG asks 3:1 of it, on a plain row and on a selected one.
                QVERIFY2(on_base >= 3.0, qPrintable(QString::number(on_base)));
                // At least side times scale fully opaque pixels, 32 for a side of 16 at scale 2,
                // so the mark is more than faint edges.
                QVERIFY2(opaque >= side * scale, qPrintable(QString::number(opaque)));
                // A selected row's mark reads as well as its name does; Breeze Dark's own selected
                // text reaches only 2.4:1.
                const QPixmap selected = icon.pixmap(QSize(side, side), scale, QIcon::Selected);
                const QColor highlight = scheme.color(QPalette::Highlight);
                const double on_highlight = strongest_pixel(selected, highlight).first;
                const double name_on_highlight = contrast_ratio(scheme.color(QPalette::HighlightedText), highlight);
                // The mark must reach 3:1 on the highlight, or the contrast the scheme's own
                // selected text reaches when that is lower; 0.01 allows for rounding.
                QVERIFY2(on_highlight >= std::min(3.0, name_on_highlight) - 0.01, qPrintable(QString::number(on_highlight)));
                // Indexing by the bool puts the track list's mark at 0 and the picture list's at
                // 1; Alpha8 keeps the shape and drops the colour.
                marks[list == window.app.png_listbox] = drawn.convertToFormat(QImage::Format_Alpha8);
            }
        }
        // The shapes, whatever their colour: a quarter or more of the pixels tell them apart.
        int different = 0;
        // A pixel counts as different when the two alphas differ by more than 128, half of full
        // opacity.
        for (int y = 0; y < marks[0].height(); ++y)
            for (int x = 0; x < marks[0].width(); ++x)
                different += qAbs(qAlpha(marks[0].pixel(x, y)) - qAlpha(marks[1].pixel(x, y))) > 128;
        QVERIFY2(different * 4 >= marks[0].width() * marks[0].height() / 4, qPrintable(QString::number(different)));
    }
}

// Assigning the selected picture to the selected track renames it after the track; the track's row
// then gets its description on the refill.
void TestMainWindow::a_rename_marks_the_track_that_got_its_picture()
{
    FixtureDirectory directory;
    make_file(directory / "Song.mp3");
    make_file(directory / "Tune.mp3");
    make_file(directory / "cover.png");
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(directory.path());
    // Read from the model: asked now, Qt's accessibility layer, inactive in a test without a
    // screen reader, would keep the entry it made and not see the refill.
    QCOMPARE(app.mp3_listbox->model()->index(0, 0).data(Qt::AccessibleDescriptionRole).toString(), QString());

    // Row 0 of the tracks is Song.mp3 and row 0 of the pictures is cover.png, the pair the
    // assignment works on.
    play(app.mp3_listbox, QStringLiteral("click 0"));
    play(app.png_listbox, QStringLiteral("click 0"));
    app.assign_and_rename_file();

    // One message, with the success title, and a picture list holding only the renamed file.
    QCOMPARE(window.dialogs.messages.size(), 1);
    QCOMPARE(window.dialogs.messages.at(0).title, QStringLiteral("Sukces"));
    QCOMPARE(entries(app.png_listbox), QStringList{QStringLiteral("Song.png")});
    // The first track is now marked and the second is not.
    QCOMPARE(accessible_description(app.mp3_listbox, 0), has_picture_text);
    QCOMPARE(accessible_description(app.mp3_listbox, 1), QString());
}

// QTEST_MAIN creates a full QApplication, which the widgets, the clipboard and accessibility
// queries here need.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
