// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "directory_listing.h"
#include "fixture_directory.h"

#include <QTest>

#include <cerrno>

using Names = std::vector<FileName>;

class TestDirectoryListing : public QObject
{
    Q_OBJECT

private slots:
    void picks_and_sorts_by_byte_value();
    void failures_data();
    void failures();
};

void TestDirectoryListing::picks_and_sorts_by_byte_value()
{
    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray root = directory.bytes();
    for (const char *name : {"a.mp3", "B.mp3", "c.MP3", "9.mp3", "10.mp3", ".mp3", "cover.png.bak",
                             "x.mp3.png", "notes.txt", "Zażółć.png", "\xff\xfe.png", "ą.mp3", "Cover.PNG"})
        make_file(root + '/' + name);
    make_directory(root + "/album.png");
    make_directory(root + "/nested");
    make_file(root + "/nested/inner.mp3");
    QVERIFY(::symlink("nowhere", (root + "/dangling.png").constData()) == 0);

    const DirectoryListing listing = list_directory(root);

    QCOMPARE(listing.status, DirectoryListing::Status::listed);
    QCOMPARE(listing.error_number, 0);
    QCOMPARE(listing.mp3_names, (Names{".mp3", "10.mp3", "9.mp3", "B.mp3", "a.mp3", "c.MP3", "ą.mp3"}));
    QCOMPARE(listing.png_names,
             (Names{"Cover.PNG", "Zażółć.png", "album.png", "dangling.png", "x.mp3.png", "\xff\xfe.png"}));
}

void TestDirectoryListing::failures_data()
{
    QTest::addColumn<QByteArray>("relative_path");
    QTest::addColumn<DirectoryListing::Status>("status");
    QTest::addColumn<int>("error_number");

    QTest::newRow("missing") << QByteArray("missing") << DirectoryListing::Status::not_found << ENOENT;
    QTest::newRow("dangling link") << QByteArray("dangling") << DirectoryListing::Status::not_found << ENOENT;
    QTest::newRow("a file") << QByteArray("file.mp3") << DirectoryListing::Status::unreadable << ENOTDIR;
    QTest::newRow("below a file") << QByteArray("file.mp3/x") << DirectoryListing::Status::unreadable << ENOTDIR;
}

void TestDirectoryListing::failures()
{
    QFETCH(QByteArray, relative_path);
    QFETCH(DirectoryListing::Status, status);
    QFETCH(int, error_number);

    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray root = directory.bytes();
    make_file(root + "/file.mp3");
    QVERIFY(::symlink("nowhere", (root + "/dangling").constData()) == 0);

    const DirectoryListing listing = list_directory(root + '/' + relative_path);

    QCOMPARE(listing.status, status);
    QCOMPARE(listing.error_number, error_number);
    QVERIFY(listing.mp3_names.empty());
    QVERIFY(listing.png_names.empty());
}

QTEST_GUILESS_MAIN(TestDirectoryListing)
#include "test_directory_listing.moc"
