// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Memory that runs out in the middle of a user action, or anything else thrown there, ends that
// action only: the action reports it the way it reports its own failures, and the window goes on
// working.

#include "fixture_directory.h"
#include "pairing/file_system.h"
#include "ui/file_assigner_app.h"
#include "ui/single_selection_list_view.h"
#include "window_fixture.h"

#include <QImage>
#include <QLabel>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <utility>

namespace {

// When set, the first allocation through operator new of at least this many bytes fails, as it
// would under a memory limit. Qt's own small allocations go on working, so the failure lands in
// the program's large buffers: the names of a big directory, the rows of a wide image.
std::atomic<std::size_t> failing_size{0};

void *allocate(std::size_t size)
{
    std::size_t armed = failing_size.load();
    if (armed != 0 && size >= armed && failing_size.compare_exchange_strong(armed, 0))
        throw std::bad_alloc();
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size)
{
    return allocate(size);
}
void *operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void *memory) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory) noexcept
{
    std::free(memory);
}
void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

using Kind = UserDialogs::MessageKind;
constexpr std::size_t large = 64 * 1024;

// The real calls, until a test makes the next status look throw.
struct ThrowingFileSystem final : FileSystem
{
    std::exception_ptr throws;
    int status(int directory, const FileName &name, struct stat &result) override
    {
        if (throws)
            std::rethrow_exception(std::exchange(throws, nullptr));
        return FileSystem::status(directory, name, result);
    }
};

// Thrown by no library the program uses, and derived from nothing.
struct NotAStandardException
{
};

int row_count(const SingleSelectionListView *list)
{
    return list->model()->rowCount();
}

// Selects the first PNG and runs the preview, as a click on it would.
void preview_first_png(FileAssignerApp &app)
{
    app.png_listbox->setCurrentIndex(app.png_listbox->model()->index(0, 0));
    app.show_image_preview();
}

} // namespace

Q_DECLARE_METATYPE(std::exception_ptr)

class TestActionFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listing_a_big_directory();
    void previewing_a_wide_image();
    void renaming_data();
    void renaming();

private:
    std::unique_ptr<FixtureDirectory> fixture_;
    QByteArray directory_;
};

void TestActionFailures::init()
{
    fixture_ = std::make_unique<FixtureDirectory>();
    QVERIFY(fixture_->is_valid());
    directory_ = fixture_->bytes();
}

void TestActionFailures::cleanup()
{
    failing_size = 0;
}

void TestActionFailures::listing_a_big_directory()
{
    for (int i = 0; i < 4000; ++i)
        make_file(directory_ + '/' + QByteArray::number(i) + ".mp3");
    WindowFixture window;
    FileAssignerApp &app = window.app;

    failing_size = large;
    window.choose(QFile::decodeName(directory_));
    QCOMPARE(failing_size.load(), std::size_t(0)); // the allocation did fail
    const QList<ScriptedDialogs::Message> expected = {
        {Kind::error, QStringLiteral("Błąd"),
         QStringLiteral("Nie udało się odczytać katalogu: [Errno 12] Cannot allocate memory")}};
    QCOMPARE(window.dialogs.messages, expected);
    QCOMPARE(row_count(app.mp3_listbox), 0);
    QCOMPARE(app.status_label->text(), QStringLiteral("Wybierz katalog..."));

    // The window lives on: the next choice lists the directory.
    window.choose(QFile::decodeName(directory_));
    QCOMPARE(row_count(app.mp3_listbox), 4000);
    QCOMPARE(app.status_label->text(), QStringLiteral("Katalog: ") + QFile::decodeName(directory_));
    QCOMPARE(window.dialogs.messages.size(), 1);
}

void TestActionFailures::previewing_a_wide_image()
{
    QImage wide(40000, 2, QImage::Format_RGB888);
    wide.fill(Qt::darkCyan);
    QVERIFY(wide.save(QFile::decodeName(directory_ + "/wide.png")));
    WindowFixture window;
    FileAssignerApp &app = window.app;
    window.choose(QFile::decodeName(directory_));
    QCOMPARE(row_count(app.png_listbox), 1);

    failing_size = large;
    preview_first_png(app);
    QCOMPARE(failing_size.load(), std::size_t(0));
    QVERIFY(!app.image_tk);
    QVERIFY2(app.status_label->text().startsWith(QStringLiteral("Błąd podglądu: [Errno 12] Cannot allocate memory")),
             qPrintable(app.status_label->text()));
    QCOMPARE(app.status_label->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
    QVERIFY(window.dialogs.messages.isEmpty());

    preview_first_png(app);
    QVERIFY(app.image_tk);
    QCOMPARE(app.image_tk->size(), QSize(250, 1));
}

void TestActionFailures::renaming_data()
{
    QTest::addColumn<std::exception_ptr>("thrown");
    QTest::addColumn<QString>("failure");
    QTest::newRow("memory runs out") << std::make_exception_ptr(std::bad_alloc())
                                     << QStringLiteral("[Errno 12] Cannot allocate memory");
    QTest::newRow("something that is no std::exception")
        << std::make_exception_ptr(NotAStandardException()) << QStringLiteral("nieoczekiwany błąd");
}

void TestActionFailures::renaming()
{
    QFETCH(std::exception_ptr, thrown);
    QFETCH(QString, failure);

    make_file(directory_ + "/Song.mp3");
    make_file(directory_ + "/cover.png", "picture");
    ThrowingFileSystem file_system;
    WindowFixture window(file_system);
    FileAssignerApp &app = window.app;
    window.choose(QFile::decodeName(directory_));
    app.mp3_listbox->setCurrentIndex(app.mp3_listbox->model()->index(0, 0));
    app.png_listbox->setCurrentIndex(app.png_listbox->model()->index(0, 0));

    file_system.throws = thrown;
    app.assign_and_rename_file();
    QVERIFY(!file_system.throws); // it was thrown
    const QList<ScriptedDialogs::Message> expected = {
        {Kind::error, QStringLiteral("Błąd"), QStringLiteral("Nie udało się zmienić nazwy pliku: ") + failure}};
    QCOMPARE(window.dialogs.messages, expected);
    QCOMPARE(app.png_listbox->selected_row(), 0);

    app.assign_and_rename_file();
    QCOMPARE(window.dialogs.messages.size(), 2);
    QCOMPARE(window.dialogs.messages.last().title, QStringLiteral("Sukces"));
    QVERIFY(QFile::exists(QFile::decodeName(directory_ + "/Song.png")));
}

QTEST_MAIN(TestActionFailures)
#include "test_action_failures.moc"
