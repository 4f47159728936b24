// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "failure_text.h"
#include "file_name.h"

#include <QTest>

#include <cerrno>

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    void list_membership_data();
    void list_membership();
    void paired_png_name_data();
    void paired_png_name();
    void join_path_data();
    void join_path();
    void failure_texts();
};

void TestFileNames::list_membership_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("mp3");
    QTest::addColumn<bool>("png");

    QTest::newRow("plain mp3") << QByteArray("song.mp3") << true << false;
    QTest::newRow("upper-case extension") << QByteArray("Track.MP3") << true << false;
    QTest::newRow("mixed-case png") << QByteArray("cover.PnG") << false << true;
    QTest::newRow("only the extension") << QByteArray(".mp3") << true << false;
    QTest::newRow("mp3 inside, png at the end") << QByteArray("x.mp3.png") << false << true;
    QTest::newRow("backup of a png") << QByteArray("cover.png.bak") << false << false;
    QTest::newRow("no dot") << QByteArray("mp3") << false << false;
    QTest::newRow("extension without dot") << QByteArray("songmp3") << false << false;
    QTest::newRow("shorter than an extension") << QByteArray("png") << false << false;
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("invalid UTF-8 before the extension") << QByteArray("\xff\xfe.mp3") << true << false;
    QTest::newRow("non-ASCII look-alike of P") << QByteArray("a.\xd0\xa0NG") << false << false;
}

void TestFileNames::list_membership()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, mp3);
    QFETCH(bool, png);
    QCOMPARE(is_mp3_name(name), mp3);
    QCOMPARE(is_png_name(name), png);
}

void TestFileNames::paired_png_name_data()
{
    QTest::addColumn<QByteArray>("mp3_name");
    QTest::addColumn<QByteArray>("png_name");

    QTest::newRow("plain") << QByteArray("Song.mp3") << QByteArray("Song.png");
    QTest::newRow("dots inside, upper-case extension") << QByteArray("Live.2020.MP3") << QByteArray("Live.2020.png");
    QTest::newRow("only a dot before the extension") << QByteArray(".mp3") << QByteArray(".mp3.png");
    QTest::newRow("only dots before the extension") << QByteArray("..mp3") << QByteArray("..mp3.png");
    QTest::newRow("double dot after a letter") << QByteArray("a..mp3") << QByteArray("a..png");
    QTest::newRow("hidden file with extension") << QByteArray(".hidden.mp3") << QByteArray(".hidden.png");
    QTest::newRow("invalid UTF-8 kept as bytes") << QByteArray("\xff\x80.mp3") << QByteArray("\xff\x80.png");
    QTest::newRow("UTF-8 letters") << QByteArray("Zażółć.mp3") << QByteArray("Zażółć.png");
}

void TestFileNames::paired_png_name()
{
    QFETCH(QByteArray, mp3_name);
    QFETCH(QByteArray, png_name);
    QCOMPARE(::paired_png_name(mp3_name), png_name);
}

void TestFileNames::join_path_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("no trailing slash") << QByteArray("/music") << QByteArray("a.png") << QByteArray("/music/a.png");
    QTest::newRow("trailing slash") << QByteArray("/music/") << QByteArray("a.png") << QByteArray("/music/a.png");
    QTest::newRow("root") << QByteArray("/") << QByteArray("a.png") << QByteArray("/a.png");
}

void TestFileNames::join_path()
{
    QFETCH(QByteArray, directory);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, path);
    QCOMPARE(::join_path(directory, name), path);
}

void TestFileNames::failure_texts()
{
    // The tests run in the C locale, where the system's messages are English.
    QCOMPARE(failure_text(ENOENT, "/music/a.png"),
             QStringLiteral("[Errno 2] No such file or directory: '/music/a.png'"));
    QCOMPARE(failure_text(EISDIR, "/music/a.png", "/music/b.png"),
             QStringLiteral("[Errno 21] Is a directory: '/music/a.png' -> '/music/b.png'"));
    QCOMPARE(failure_text(EACCES, "/m\xff.png"), QStringLiteral("[Errno 13] Permission denied: '/m\uFFFD.png'"));
}

QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
