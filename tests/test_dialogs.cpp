// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/polish_translation.h"
#include "ui/user_dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs `answer` on the modal dialog once it is open; the test's event loop is the dialog's.
void when_modal_opens(std::function<void(QWidget *)> answer)
{
    // The timer has no parent and deletes itself once it has found the dialog. It polls every 10
    // ms because each dialog call blocks in the dialog's own event loop, and the timer's ticks
    // arrive inside that loop.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        QWidget *modal = QApplication::activeModalWidget();
        // Ticks before the dialog is up, or while a modal exists but is not yet shown, do nothing,
        // so `answer` runs once, on a visible dialog.
        if (!modal || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        // The QPointer becomes null if `answer` destroys the box, so the close below never touches
        // a deleted widget.
        const QPointer<QWidget> box = modal;
        answer(modal);
        // A check that failed returned before answering: close the box, so that the test ends.
        if (box && box->isVisible())
            box->close();
    });
    poll->start();
}

QStringList button_texts(const QMessageBox *box)
{
    QStringList texts;
    // Mnemonic markers are stripped, so "&Tak" compares as "Tak". Sorting makes the check
    // independent of the order in which the platform lays out the buttons.
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text().remove(QLatin1Char('&')));
    texts.sort();
    return texts;
}

// The box's text as a person sees it (and a screen reader reads it): a label that takes its text
// for markup shows only what the markup leaves.
QString shown_text(const QMessageBox *box)
{
    // A missing label yields an empty string, so the comparison fails instead of dereferencing
    // null. A label that treats its text as markup has an accessible name stripped of tags, so a
    // text like "<h1>Okładka" would come back changed.
    const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    return label ? QAccessible::queryAccessibleInterface(const_cast<QLabel *>(label))->text(QAccessible::Name)
                 : QString();
}

} // namespace

class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messages_data();
    void messages();
    void question_data();
    void question();
    void cancelled_chooser_returns_nothing();

private:
    // The parent window is shown once in initTestCase and passed to every dialog, and messages
    // checks that the box reports it as its parent.
    QWidget parent_;
};

void TestDialogs::initTestCase()
{
    // The translation must be installed before any dialog opens, otherwise the buttons would read
    // in English instead of "Tak", "Nie" and "Anuluj".
    QVERIFY2(install_polish_translation(*QCoreApplication::instance()),
             "Qt's Polish catalogue (qt6-translations-l10n) is not installed");
    parent_.resize(300, 200);
    parent_.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent_));
}

void TestDialogs::messages_data()
{
    QTest::addColumn<UserDialogs::MessageKind>("kind");
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::addColumn<QString>("text");

    QTest::newRow("information") << UserDialogs::MessageKind::information << QMessageBox::Information
                                 << QStringLiteral("Zażółć gęślą jaźń");
    // The warning and error texts hold "<h1>", "<b>", "<!--" and "&amp;". They pass only if the
    // box shows them literally rather than as markup.
    QTest::newRow("warning") << UserDialogs::MessageKind::warning << QMessageBox::Warning
                             << QStringLiteral("Zmieniono nazwę: <h1>Okładka.png -> x.png");
    QTest::newRow("error") << UserDialogs::MessageKind::error << QMessageBox::Critical
                           << QStringLiteral("Nie udało się zmienić nazwy pliku: [Errno 2] No such file or directory: "
                                             "'/m/a<b>b<!--.png' -> '/m/&amp;.png'");
}

void TestDialogs::messages()
{
    QFETCH(UserDialogs::MessageKind, kind);
    QFETCH(QMessageBox::Icon, icon);
    QFETCH(QString, text);

    bool seen = false;
    when_modal_opens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        // A failed check returns only from the lambda. when_modal_opens then closes the box, so
        // the blocking call below still returns.
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->parentWidget(), &parent_);
        QCOMPARE(box->windowTitle(), QStringLiteral("Błąd"));
        QCOMPARE(shown_text(box), text);
        QCOMPARE(box->icon(), icon);
        QCOMPARE(button_texts(box), QStringList{QStringLiteral("OK")});
        // Return presses the only button, OK, which ends the box's event loop.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QtUserDialogs dialogs;
    dialogs.show_message(&parent_, kind, QStringLiteral("Błąd"), text);
    // Stays false if the dialog never became modal and visible while show_message was running.
    QVERIFY(seen);
}

void TestDialogs::question_data()
{
    // The column is an int so that 0 can mean "no key" alongside real Qt::Key values.
    QTest::addColumn<int>("key"); // 0: the box is closed from the window
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("text");

    const QString plain = QStringLiteral("Plik a.png już istnieje. Czy go nadpisać?");
    const QString markup_like = QStringLiteral("Plik a<b>b<!--.png już istnieje. Czy go nadpisać?");
    QTest::newRow("Return answers Tak") << int(Qt::Key_Return) << true << plain;
    QTest::newRow("Escape answers Nie") << int(Qt::Key_Escape) << false << plain;
    QTest::newRow("closing answers Nie") << 0 << false << plain;
    QTest::newRow("a name that looks like markup") << int(Qt::Key_Return) << true << markup_like;
}

void TestDialogs::question()
{
    QFETCH(int, key);
    QFETCH(bool, yes);
    QFETCH(QString, text);

    bool seen = false;
    when_modal_opens([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seen = true;
        QCOMPARE(box->windowTitle(), QStringLiteral("Uwaga"));
        QCOMPARE(shown_text(box), text);
        QCOMPARE(box->icon(), QMessageBox::Question);
        // Sorted order, so "Nie" comes before "Tak" whatever the layout.
        QCOMPARE(button_texts(box), (QStringList{QStringLiteral("Nie"), QStringLiteral("Tak")}));
        if (key)
            QTest::keyClick(box, Qt::Key(key));
        else
            box->close();
    });
    QtUserDialogs dialogs;
    QCOMPARE(dialogs.ask_yes_no(&parent_, QStringLiteral("Uwaga"), text), yes);
    QVERIFY(seen);
}

void TestDialogs::cancelled_chooser_returns_nothing()
{
    bool seen = false;
    when_modal_opens([&](QWidget *modal) {
        auto *chooser = qobject_cast<QFileDialog *>(modal);
        QVERIFY(chooser);
        seen = true;
        QCOMPARE(chooser->windowTitle(), QStringLiteral("Wybierz katalog z plikami"));
        QCOMPARE(chooser->fileMode(), QFileDialog::Directory);
        // Polish throughout: the chooser's own buttons come from Qt's Polish catalogue.
        const QList<QAbstractButton *> buttons = chooser->findChildren<QAbstractButton *>();
        // All child buttons are searched, since the chooser's button box is not reachable by name
        // here.
        QVERIFY(std::any_of(buttons.begin(), buttons.end(),
                            [](QAbstractButton *b) { return b->text().remove(QLatin1Char('&')) == QStringLiteral("Anuluj"); }));
        // Escape cancels the chooser, so choose_directory must return an empty QString.
        QTest::keyClick(chooser, Qt::Key_Escape);
    });
    QtUserDialogs dialogs;
    QCOMPARE(dialogs.choose_directory(&parent_, QStringLiteral("Wybierz katalog z plikami")), QString());
    QVERIFY(seen);
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
