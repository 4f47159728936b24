// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// What a screen reader hears of the status line. Orca reads a notification object that appears,
// and not a label that changes away from the focus, so every new status shows the window's
// notification anew with the status's text: once, with the focus left where it is, and only once
// the window is in front again. (Qt's accessibility layer sends nothing in a test without a
// screen reader; the real-window test hears Orca say it. Here the appearances are counted.)

#include "fixture_directory.h"
#include "pairing/file_system.h"
#include "ui/file_assigner_app.h"
#include "ui/screen_reader_notification.h"
#include "ui/single_selection_list_view.h"
#include "window_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

QString accessible_name(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// Each appearance of the notification: what it says then, and where the focus is.
class Appearances final : public QObject
{
public:
    struct Appearance
    {
        QString text;
        QWidget *focus;
    };

    explicit Appearances(ScreenReaderNotification *notification)
    {
        notification->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            seen.append({accessible_name(static_cast<QWidget *>(watched)), QApplication::focusWidget()});
        return false;
    }

    QList<Appearance> seen;
};

// The user's part, played in real windows: the chooser and every box leave a window of their own
// in front of the program's, as a real dialog does in the moment after it closes and before the
// window manager hands the focus back.
class DialogsInFront final : public UserDialogs
{
public:
    QStringList directory_answers;
    QWidget in_front;

    QString choose_directory(QWidget *, const QString &) override
    {
        come_to_front();
        return directory_answers.isEmpty() ? QString() : directory_answers.takeFirst();
    }
    void show_message(QWidget *, MessageKind, const QString &, const QString &) override { come_to_front(); }
    bool ask_yes_no(QWidget *, const QString &, const QString &) override
    {
        come_to_front();
        return false;
    }

private:
    void come_to_front()
    {
        in_front.show();
        in_front.activateWindow();
        if (!QTest::qWaitForWindowActive(&in_front))
            qFatal("the window in front never became active");
    }
};

void make_active(QWidget &window)
{
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// What the user does in each case, and the status it leads to.
enum class Scenario { directory, same_directory_again, failed_preview, missing_directory };

} // namespace

Q_DECLARE_METATYPE(Scenario)

class TestSpokenStatus : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void a_new_status_is_heard_once_data();
    void a_new_status_is_heard_once();
    void the_notification_shows_nothing_on_screen();
    void a_status_behind_a_dialog_waits_for_the_window_data();
    void a_status_behind_a_dialog_waits_for_the_window();
    void a_window_opens_without_reading_its_prompt();

private:
    std::unique_ptr<FixtureDirectory> music_;
};

void TestSpokenStatus::init()
{
    // The program's only voice is its window: any warning Qt prints fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    music_ = std::make_unique<FixtureDirectory>();
    QVERIFY(music_->is_valid());
    make_file(*music_ / "Utwór.mp3");
    make_file(*music_ / "zepsuty.png", "not a picture\n");
}

void TestSpokenStatus::a_new_status_is_heard_once_data()
{
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<QString>("heard");
    QTest::newRow("a chosen directory") << Scenario::directory << QStringLiteral("Katalog: %1");
    QTest::newRow("the same directory chosen again") << Scenario::same_directory_again
                                                     << QStringLiteral("Katalog: %1");
    QTest::newRow("a failed preview") << Scenario::failed_preview
                                      << QStringLiteral("Błąd podglądu: plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP");
    // Reported in a box first; the box is scripted here and takes no window.
    QTest::newRow("a missing directory") << Scenario::missing_directory << QStringLiteral("Katalog: %1/gone");
}

void TestSpokenStatus::a_new_status_is_heard_once()
{
    QFETCH(Scenario, scenario);
    QFETCH(QString, heard);
    heard.replace(QStringLiteral("%1"), music_->path());
    WindowFixture window;
    FileAssignerApp &app = window.app;
    make_active(window.master);
    if (scenario == Scenario::same_directory_again || scenario == Scenario::failed_preview)
        window.choose(music_->path());
    QWidget *focus = scenario == Scenario::failed_preview ? static_cast<QWidget *>(app.png_listbox)
                                                          : app.choose_directory_button;
    focus->setFocus();
    QCOMPARE(QApplication::focusWidget(), focus);
    Appearances appearances(app.status_notification);

    switch (scenario) {
    case Scenario::directory:
    case Scenario::same_directory_again:
        window.choose(music_->path());
        break;
    case Scenario::failed_preview:
        QTest::mouseClick(app.png_listbox->viewport(), Qt::LeftButton, Qt::NoModifier,
                          app.png_listbox->visualRect(app.png_listbox->model()->index(0, 0)).center());
        break;
    case Scenario::missing_directory:
        window.choose(music_->path() + QStringLiteral("/gone"));
        QCOMPARE(window.dialogs.messages.size(), 1);
        break;
    }
    QCoreApplication::processEvents();

    QCOMPARE(app.status_label->text(), heard);
    // The status line itself still reads as what it shows.
    QCOMPARE(accessible_name(app.status_label), heard);
    QCOMPARE(appearances.seen.size(), 1);
    QCOMPARE(appearances.seen[0].text, heard);
    QCOMPARE(appearances.seen[0].focus, focus);
    QCOMPARE(QApplication::focusWidget(), focus);
    QCOMPARE(QAccessible::queryAccessibleInterface(app.status_notification)->role(), QAccessible::Notification);
    QVERIFY(app.status_notification->isVisible());
}

void TestSpokenStatus::the_notification_shows_nothing_on_screen()
{
    WindowFixture window;
    FileAssignerApp &app = window.app;
    make_active(window.master);
    window.choose(music_->path());
    QVERIFY(app.status_notification->isVisible());
    const QImage with_notification = window.master.grab().toImage();

    // A click where it stands reaches what is drawn there.
    QVERIFY(window.master.childAt(app.status_notification->pos()) != app.status_notification);
    app.status_notification->hide();
    QCOMPARE(window.master.grab().toImage(), with_notification);
}

void TestSpokenStatus::a_status_behind_a_dialog_waits_for_the_window_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("heard");
    QTest::newRow("after the chooser") << QStringList{QStringLiteral("%1")} << QStringLiteral("Katalog: %1");
    QTest::newRow("after the error box of a missing directory")
        << QStringList{QStringLiteral("%1/gone")} << QStringLiteral("Katalog: %1/gone");
    QTest::newRow("two statuses behind it: the last is heard")
        << QStringList{QStringLiteral("%1/gone"), QStringLiteral("%1")} << QStringLiteral("Katalog: %1");
}

void TestSpokenStatus::a_status_behind_a_dialog_waits_for_the_window()
{
    QFETCH(QStringList, choices);
    QFETCH(QString, heard);
    heard.replace(QStringLiteral("%1"), music_->path());
    QWidget master;
    DialogsInFront dialogs;
    FileSystem file_system;
    FileAssignerApp app(master, dialogs, file_system);
    master.show();
    QVERIFY(QTest::qWaitForWindowExposed(&master));
    make_active(master);
    app.choose_directory_button->setFocus();
    Appearances appearances(app.status_notification);

    for (const QString &choice : choices) {
        dialogs.directory_answers.append(QString(choice).replace(QStringLiteral("%1"), music_->path()));
        app.select_directory();
    }
    QCoreApplication::processEvents();
    // The status line shows it at once; the screen reader is told once the window is back.
    QCOMPARE(app.status_label->text(), heard);
    QVERIFY(appearances.seen.isEmpty());

    dialogs.in_front.hide();
    make_active(master);
    QTRY_COMPARE(appearances.seen.size(), 1);
    QCOMPARE(appearances.seen[0].text, heard);
    // After the focus is back, so that what the focus says does not cut the status off.
    QCOMPARE(appearances.seen[0].focus, app.choose_directory_button);

    // Once: the window's next activations say nothing more.
    dialogs.in_front.show();
    make_active(dialogs.in_front);
    make_active(master);
    QCoreApplication::processEvents();
    QCOMPARE(appearances.seen.size(), 1);
}

void TestSpokenStatus::a_window_opens_without_reading_its_prompt()
{
    QWidget master;
    DialogsInFront dialogs;
    FileSystem file_system;
    FileAssignerApp app(master, dialogs, file_system);
    Appearances appearances(app.status_notification);
    master.show();
    QVERIFY(QTest::qWaitForWindowExposed(&master));
    make_active(master);
    QCoreApplication::processEvents();

    QCOMPARE(app.status_label->text(), QStringLiteral("Wybierz katalog..."));
    QVERIFY(appearances.seen.isEmpty());
    QVERIFY(!app.status_notification->isVisible());
}

QTEST_MAIN(TestSpokenStatus)
#include "test_spoken_status.moc"
