// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/failure_text.h"
#include "base/file_name.h"

#include <QTest>

#include <cerrno>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

// Each slot pair below follows QTest's data-driven scheme: the `_data` slot fills a table of named
// rows, and the slot of the same name runs once per row, reading its columns with QFETCH.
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
    void display_text_data();
    void display_text();
    void failure_texts();
    void escaped_failure_texts_data();
    void escaped_failure_texts();
};

// QTest columns and QFETCH store their values in QVariant, which needs these metatypes declared
// for `std::exception_ptr` and `std::optional<QByteArray>`.
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

void TestFileNames::list_membership_data()
{
    // The rows show an extension counting only at the very end of the name, after a dot, in any
    // ASCII case. A bare ".mp3" counts, while "mp3", "songmp3" and "cover.png.bak" do not.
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
    // Bytes that are not UTF-8 before the dot do not stop the match, since the name is checked as
    // bytes.
    QTest::newRow("invalid UTF-8 before the extension") << QByteArray("\xff\xfe.mp3") << true << false;
    // A multi-byte character standing where the P would be is not folded to it, so the name is
    // neither list's.
    QTest::newRow("non-ASCII look-alike of P") << QByteArray("a.\xd0\xa0NG") << false << false;
}

void TestFileNames::list_membership()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, mp3);
    QFETCH(bool, png);
    // Both predicates run on every row, and no row expects both to be true.
    QCOMPARE(is_mp3_name(name), mp3);
    QCOMPARE(is_png_name(name), png);
}

void TestFileNames::paired_png_name_data()
{
    QTest::addColumn<QByteArray>("mp3_name");
    QTest::addColumn<QByteArray>("png_name");

    // The rows show the last extension replaced by a lower-case ".png", whatever case ".mp3" had,
    // with inner dots kept.
    QTest::newRow("plain") << QByteArray("Song.mp3") << QByteArray("Song.png");
    QTest::newRow("dots inside, upper-case extension") << QByteArray("Live.2020.MP3") << QByteArray("Live.2020.png");
    // When only dots precede the extension, it is kept and ".png" is appended. ".mp3" gives
    // ".mp3.png", yet "a..mp3" becomes "a..png" because a letter comes first.
    QTest::newRow("only a dot before the extension") << QByteArray(".mp3") << QByteArray(".mp3.png");
    QTest::newRow("only dots before the extension") << QByteArray("..mp3") << QByteArray("..mp3.png");
    QTest::newRow("double dot after a letter") << QByteArray("a..mp3") << QByteArray("a..png");
    QTest::newRow("hidden file with extension") << QByteArray(".hidden.mp3") << QByteArray(".hidden.png");
    // Undecodable bytes pass through unchanged, so the pair is still found on disk.
    QTest::newRow("invalid UTF-8 kept as bytes") << QByteArray("\xff\x80.mp3") << QByteArray("\xff\x80.png");
    QTest::newRow("UTF-8 letters") << QByteArray("Zażółć.mp3") << QByteArray("Zażółć.png");
}

void TestFileNames::paired_png_name()
{
    QFETCH(QByteArray, mp3_name);
    QFETCH(QByteArray, png_name);
    // The global qualifier is needed because inside this member the slot's own name hides the free
    // function. The same holds for join_path and display_text below.
    QCOMPARE(::paired_png_name(mp3_name), png_name);
}

void TestFileNames::join_path_data()
{
    QTest::addColumn<QByteArray>("directory");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");

    // A slash is inserted only when the directory lacks one at its end, so "/" with "a.png" gives
    // "/a.png" and never "//a.png".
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

// A name is shown as its text; each byte of a name that is not UTF-8 as \xNN, so that names that
// differ in such bytes read apart.
void TestFileNames::display_text_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QByteArray("cover.png") << QStringLiteral("cover.png");
    QTest::newRow("Polish letters") << QByteArray("Zażółć ł.mp3") << QStringLiteral("Zażółć ł.mp3");
    // Valid multi-byte sequences, up to four bytes, are decoded to their code points rather than
    // escaped.
    QTest::newRow("an emoji, four bytes") << QByteArray("\xf0\x9f\x8e\xb5.mp3") << QStringLiteral("\U0001F3B5.mp3");
    QTest::newRow("the largest code point") << QByteArray("\xf4\x8f\xbf\xbf") << QStringLiteral("\U0010FFFF");
    QTest::newRow("the last code point before the surrogates")
        << QByteArray("\xed\x9f\xbf") << QStringLiteral("\uD7FF");
    // U+FFFD really present in the name is shown as itself, so it stays distinguishable from
    // escaped bytes.
    QTest::newRow("U+FFFD written in the name") << QByteArray("\xef\xbf\xbd.png") << QStringLiteral("\uFFFD.png");
    QTest::newRow("a backslash in a valid name") << QByteArray("AC\\DC.mp3") << QStringLiteral("AC\\DC.mp3");
    // The one pair that still looks alike: a valid name spelling out an escape, and the byte.
    QTest::newRow("a valid name that reads like a byte") << QByteArray("\\xfe.png") << QStringLiteral("\\xfe.png");

    // Each rejected byte becomes a backslash, an "x" and two lower-case hex digits.
    QTest::newRow("one bad byte") << QByteArray("\xfe.png") << QStringLiteral("\\xfe.png");
    QTest::newRow("another bad byte reads apart") << QByteArray("\xff.png") << QStringLiteral("\\xff.png");
    QTest::newRow("several bad bytes") << QByteArray("a\xff\xfe\x80" "b.png")
                                       << QStringLiteral("a\\xff\\xfe\\x80b.png");
    QTest::newRow("a lone continuation byte") << QByteArray("\x80") << QStringLiteral("\\x80");
    QTest::newRow("valid letters beside a bad byte") << QByteArray("ł\xffł") << QStringLiteral("ł\\xffł");
    // The euro sign E2 82 AC with its middle byte replaced: its lead and its tail are each undecodable.
    QTest::newRow("a bad byte in the middle of a sequence")
        << QByteArray("\xe2\xff\xac.png") << QStringLiteral("\\xe2\\xff\\xac.png");
    // A lead byte whose continuation is missing is escaped alone, and the ASCII letter after it is
    // shown as itself.
    QTest::newRow("a lead byte followed by ASCII") << QByteArray("\xc5" "a.png") << QStringLiteral("\\xc5a.png");
    QTest::newRow("a sequence cut at the end") << QByteArray("song\xe2\x82") << QStringLiteral("song\\xe2\\x82");
    QTest::newRow("a four-byte sequence cut at the end")
        << QByteArray("\xf0\x9f\x8e") << QStringLiteral("\\xf0\\x9f\\x8e");
    // Overlong forms, surrogates, code points above U+10FFFF and the F5 lead are all rejected.
    // Every byte of such a sequence is escaped, none merged into one replacement character.
    QTest::newRow("overlong slash, two bytes") << QByteArray("\xc0\xaf") << QStringLiteral("\\xc0\\xaf");
    QTest::newRow("overlong slash, three bytes")
        << QByteArray("\xe0\x80\xaf") << QStringLiteral("\\xe0\\x80\\xaf");
    QTest::newRow("overlong slash, four bytes")
        << QByteArray("\xf0\x80\x80\xaf") << QStringLiteral("\\xf0\\x80\\x80\\xaf");
    QTest::newRow("overlong U+007F, two bytes") << QByteArray("\xc1\xbf") << QStringLiteral("\\xc1\\xbf");
    QTest::newRow("a surrogate encoded in UTF-8")
        << QByteArray("\xed\xa0\x80.png") << QStringLiteral("\\xed\\xa0\\x80.png");
    QTest::newRow("the last surrogate") << QByteArray("\xed\xbf\xbf") << QStringLiteral("\\xed\\xbf\\xbf");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
    QTest::newRow("a lead byte UTF-8 never uses")
        << QByteArray("\xf5\x80\x80\x80") << QStringLiteral("\\xf5\\x80\\x80\\x80");
    // Once a name holds any bad byte, each backslash is doubled. The bytes a, \, x, f, f, 0xff
    // therefore read "a\\xff\xff", while a valid name keeps its single backslashes, as in the rows
    // above.
    QTest::newRow("a backslash in a name with a bad byte is doubled")
        << QByteArray("a\\xff\xff") << QStringLiteral("a\\\\xff\\xff");
}

void TestFileNames::display_text()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QCOMPARE(::display_text(name), shown);
}

void TestFileNames::failure_texts()
{
    // The tests run in the C locale, where the system's messages are English.
    QCOMPARE(failure_text(ENOENT, "/music/a.png"),
             QStringLiteral("[Errno 2] No such file or directory: '/music/a.png'"));
    // With two paths the text joins them as 'from' -> 'to' after the system message.
    QCOMPARE(failure_text(EISDIR, "/music/a.png", "/music/b.png"),
             QStringLiteral("[Errno 21] Is a directory: '/music/a.png' -> '/music/b.png'"));
    // The path in the message goes through the same escaping as display_text, so 0xff shows as
    // \xff.
    QCOMPARE(failure_text(EACCES, "/m\xff.png"), QStringLiteral("[Errno 13] Permission denied: '/m\\xff.png'"));
}

void TestFileNames::escaped_failure_texts_data()
{
    QTest::addColumn<std::exception_ptr>("thrown");
    QTest::addColumn<std::optional<QByteArray>>("path"); // the file the work was on, if any
    QTest::addColumn<QString>("text");

    // Three kinds of thrown value are covered: std::bad_alloc, another std::exception and a value
    // of no exception class.
    const std::exception_ptr memory = std::make_exception_ptr(std::bad_alloc());
    const std::exception_ptr standard = std::make_exception_ptr(std::runtime_error("resampler gave up"));
    // This throws a plain int, which has no what() to report.
    const std::exception_ptr other = std::make_exception_ptr(42);
    const std::optional<QByteArray> none;
    const std::optional<QByteArray> cover = QByteArray("/m\xff/cover.png");
    // Running out of memory is reported as ENOMEM in the errno style. The path is appended only
    // when the caller passes one.
    QTest::newRow("memory runs out in an action") << memory << none << QStringLiteral("[Errno 12] Cannot allocate memory");
    QTest::newRow("memory runs out in a preview: the file is named")
        << memory << cover << QStringLiteral("[Errno 12] Cannot allocate memory: '/m\\xff/cover.png'");
    // Any other std::exception gives a fixed lead followed by what(), and a path is never added to
    // it.
    QTest::newRow("a std::exception says what(), after the lead") << standard << none << QStringLiteral("nieoczekiwany błąd: resampler gave up");
    QTest::newRow("a std::exception on a file: no path added") << standard << cover
                                                                << QStringLiteral("nieoczekiwany błąd: resampler gave up");
    // A value of no exception class gives the lead alone.
    QTest::newRow("something that is no std::exception") << other << none << QStringLiteral("nieoczekiwany błąd");
    QTest::newRow("something that is no std::exception, on a file") << other << cover << QStringLiteral("nieoczekiwany błąd");
}

void TestFileNames::escaped_failure_texts()
{
    QFETCH(std::exception_ptr, thrown);
    QFETCH(std::optional<QByteArray>, path);
    QFETCH(QString, text);
    // A set optional selects the overload that takes the path, and an empty one selects the
    // overload without it.
    QCOMPARE(path ? failure_text_of(thrown, *path) : failure_text_of(thrown), text);
}

// QTEST_GUILESS_MAIN makes a main that creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestFileNames)
#include "test_file_names.moc"
