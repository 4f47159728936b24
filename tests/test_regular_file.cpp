// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The preview opens the file only after a look at what the path names, and another process can put
// something else there in between: the opener must then refuse what it opened.

#include "base/regular_file.h"
#include "fixture_directory.h"

#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What takes the picture's place between the look and the open.
enum class Swap { nothing, another_file, named_pipe, link_to_device, nothing_left };

} // namespace

// Lets QTest::addColumn<Swap> and QFETCH carry the enum as a column of the data table.
Q_DECLARE_METATYPE(Swap)

class TestRegularFile : public QObject
{
    Q_OBJECT

private slots:
    void something_else_in_its_place_when_it_is_opened_data();
    void something_else_in_its_place_when_it_is_opened();
};

void TestRegularFile::something_else_in_its_place_when_it_is_opened_data()
{
    QTest::addColumn<Swap>("swap");
    QTest::addColumn<QString>("failure"); // "<path>" stands for the picture's path; "" when it opens

    // One failure text for three different replacements: a regular file, a pipe and a link to a
    // device all count as replaced, so the opener refuses them alike. The "<path>" placeholder is
    // filled in later with the real path.
    const QString replaced = QStringLiteral("plik został zastąpiony innym w trakcie otwierania: '<path>'");
    QTest::newRow("nothing changes") << Swap::nothing << QString();
    QTest::newRow("another regular file") << Swap::another_file << replaced;
    QTest::newRow("a named pipe") << Swap::named_pipe << replaced;
    QTest::newRow("a link to a character device") << Swap::link_to_device << replaced;
    // Errno 2 is ENOENT: with nothing left at the path, the open itself fails, and that failure is
    // reported in place of the replacement message.
    QTest::newRow("nothing at all")
        << Swap::nothing_left << QStringLiteral("[Errno 2] No such file or directory: '<path>'");
}

void TestRegularFile::something_else_in_its_place_when_it_is_opened()
{
    QFETCH(Swap, swap);
    QFETCH(QString, failure);

    // stat follows the link, so the row is skipped unless /dev/zero really is a character device
    // on this host.
    struct stat device {};
    if (swap == Swap::link_to_device && (::stat("/dev/zero", &device) != 0 || !S_ISCHR(device.st_mode)))
        QSKIP("no character device at /dev/zero");
    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray path = directory / "cover.png";
    // The picture and its replacement differ in content and size, so a swap can never pass unseen
    // as the same file.
    make_file(path, "PICTURE");
    make_file(directory / "other.png", "ANOTHER PICTURE");
    // The link is made in every row, but only link_to_device moves it onto the picture's path.
    QVERIFY(::symlink("/dev/zero", (directory / "zero").constData()) == 0);

    int swaps = 0;
    // The callback plays the other process. It runs between the look at the path and the open, so
    // whatever it leaves at the path is what the opener finds.
    const RegularFile file(path, [&] {
        ++swaps;
        switch (swap) {
        case Swap::nothing:
            break;
        case Swap::another_file:
            // rename replaces the picture in one step: the path never stands empty, and what is
            // there is still a regular file, only another one.
            QCOMPARE(::rename((directory / "other.png").constData(), path.constData()), 0);
            break;
        case Swap::named_pipe:
            QCOMPARE(::unlink(path.constData()), 0);
            QCOMPARE(::mkfifo(path.constData(), 0644), 0);
            break;
        case Swap::link_to_device:
            QCOMPARE(::rename((directory / "zero").constData(), path.constData()), 0);
            break;
        case Swap::nothing_left:
            QCOMPARE(::unlink(path.constData()), 0);
            break;
        }
    });
    // Exactly one call: the opener runs the hook once and does not look again or retry.
    QCOMPARE(swaps, 1);

    if (!failure.isEmpty()) {
        // replace changes failure in place and returns it, so the expected text carries the
        // fixture's real path.
        QCOMPARE(file.failure(), failure.replace(QStringLiteral("<path>"), QFile::decodeName(path)));
        QCOMPARE(file.fd(), -1);
        return;
    }
    QCOMPARE(file.failure(), QString());
    QVERIFY(file.fd() >= 0);
    QCOMPARE(file.size(), std::uint64_t(7));
    // Sixteen zeroed bytes leave room past the seven read, so the buffer stays NUL-terminated for
    // QByteArray. Asking for more than the file holds also shows the read stops at its end.
    char content[16] = {};
    // pread at offset 0 reads from the start without depending on, or moving, the descriptor's
    // file offset.
    QCOMPARE(::pread(file.fd(), content, sizeof content, 0), ssize_t(7));
    QCOMPARE(QByteArray(content), QByteArray("PICTURE"));
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "test_regular_file.moc"
