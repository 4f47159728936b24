// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fixture_directory.h"
#include "pairing/chosen_directory.h"
#include "pairing/directory_listing.h"

#include <QTest>

using Names = std::vector<FileName>;

class TestDirectoryListing : public QObject
{
    Q_OBJECT

private slots:
    void picks_and_sorts_by_byte_value();
    void failures_data();
    void failures();
    void marks_tracks_and_their_pictures_data();
    void marks_tracks_and_their_pictures();
    void a_chosen_path_is_the_directory_it_names_data();
    void a_chosen_path_is_the_directory_it_names();
};

void TestDirectoryListing::picks_and_sorts_by_byte_value()
{
    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray root = directory.bytes();
    // Names beyond U+FFFF beside names from U+E000 to U+FFFF: code point order puts the first
    // after the second, as their UTF-8 bytes do, while UTF-16 order (surrogates D800-DFFF) would
    // put them before. U+E000 is a private use character and U+FFFD the replacement character,
    // written as bytes since neither shows.
    for (const char *name : {"a.mp3", "B.mp3", "c.MP3", "9.mp3", "10.mp3", ".mp3", "cover.png.bak",
                             "x.mp3.png", "notes.txt", "Zażółć.png", "\xff\xfe.png", "ą.mp3", "Cover.PNG",
                             "𝄞.mp3", "\xee\x80\x80.mp3", "Ａ.mp3", "😀.png", "\xef\xbf\xbd.png"})
        make_file(root + '/' + name);
    make_directory(root + "/album.png");
    make_directory(root + "/nested");
    make_file(root + "/nested/inner.mp3");
    QVERIFY(::symlink("nowhere", (root + "/dangling.png").constData()) == 0);

    const DirectoryListing listing = list_directory(root);

    QCOMPARE(listing.status, DirectoryListing::Status::listed);
    QCOMPARE(listing.failure, QString());
    QCOMPARE(listing.mp3_names, (Names{".mp3", "10.mp3", "9.mp3", "B.mp3", "a.mp3", "c.MP3", "ą.mp3",
                                       "\xee\x80\x80.mp3", "Ａ.mp3", "𝄞.mp3"}));
    QCOMPARE(listing.png_names, (Names{"Cover.PNG", "Zażółć.png", "album.png", "dangling.png", "x.mp3.png",
                                       "\xef\xbf\xbd.png", "😀.png", "\xff\xfe.png"}));
}

void TestDirectoryListing::failures_data()
{
    QTest::addColumn<QByteArray>("relative_path");
    QTest::addColumn<DirectoryListing::Status>("status");
    QTest::addColumn<QString>("failure"); // <dir> stands for the fixture directory

    QTest::newRow("missing") << QByteArray("missing") << DirectoryListing::Status::not_found
                             << QStringLiteral("[Errno 2] No such file or directory: '<dir>/missing'");
    QTest::newRow("dangling link") << QByteArray("dangling") << DirectoryListing::Status::not_found
                                   << QStringLiteral("[Errno 2] No such file or directory: '<dir>/dangling'");
    QTest::newRow("a file") << QByteArray("file.mp3") << DirectoryListing::Status::unreadable
                            << QStringLiteral("[Errno 20] Not a directory: '<dir>/file.mp3'");
    QTest::newRow("below a file") << QByteArray("file.mp3/x") << DirectoryListing::Status::unreadable
                                  << QStringLiteral("[Errno 20] Not a directory: '<dir>/file.mp3/x'");
}

void TestDirectoryListing::failures()
{
    QFETCH(QByteArray, relative_path);
    QFETCH(DirectoryListing::Status, status);
    QFETCH(QString, failure);

    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray root = directory.bytes();
    make_file(root + "/file.mp3");
    QVERIFY(::symlink("nowhere", (root + "/dangling").constData()) == 0);

    const DirectoryListing listing = list_directory(root + '/' + relative_path);

    QCOMPARE(listing.status, status);
    QCOMPARE(listing.failure, failure.replace(QStringLiteral("<dir>"), QFile::decodeName(root)));
    QVERIFY(listing.mp3_names.empty());
    QVERIFY(listing.png_names.empty());
    QVERIFY(listing.mp3_has_picture.empty());
    QVERIFY(listing.png_tracks.empty());
}

// The same rule from both sides: a track has its picture when a PNG carries the track's base name
// plus ".png", byte for byte, and that PNG is the track's picture.
void TestDirectoryListing::marks_tracks_and_their_pictures_data()
{
    // The entries of the directory; a name ending in " -> nowhere" is made a dangling link.
    QTest::addColumn<QByteArrayList>("entries");
    QTest::addColumn<Names>("mp3_names");
    QTest::addColumn<QList<bool>>("has_picture");
    QTest::addColumn<Names>("png_tracks"); // one per PNG in list order, "" for a picture of no track

    QTest::newRow("its picture beside it") << QByteArrayList{"Song.mp3", "Song.png"} << Names{"Song.mp3"}
                                           << QList<bool>{true} << Names{"Song.mp3"};
    QTest::newRow("only other letter cases of it")
        << QByteArrayList{"Song.mp3", "Song.PNG", "song.png"} << Names{"Song.mp3"} << QList<bool>{false}
        << Names{"", ""};
    QTest::newRow("an upper-case extension, dots in the base")
        << QByteArrayList{"Live.2020.MP3", "Live.2020.png"} << Names{"Live.2020.MP3"} << QList<bool>{true}
        << Names{"Live.2020.MP3"};
    QTest::newRow("the track's whole name plus .png is not its picture")
        << QByteArrayList{"Song.mp3", "Song.mp3.png"} << Names{"Song.mp3"} << QList<bool>{false} << Names{""};
    QTest::newRow("no base: the picture is .mp3.png")
        << QByteArrayList{".mp3", ".mp3.png"} << Names{".mp3"} << QList<bool>{true} << Names{".mp3"};
    QTest::newRow("no base: .png is not its picture")
        << QByteArrayList{".mp3", ".png"} << Names{".mp3"} << QList<bool>{false} << Names{""};
    QTest::newRow("two dots before the extension") << QByteArrayList{"a..mp3", "a..png"} << Names{"a..mp3"}
                                                   << QList<bool>{true} << Names{"a..mp3"};
    QTest::newRow("not UTF-8, the same bytes")
        << QByteArrayList{"\xff\xfe.mp3", "\xff\xfe.png"} << Names{"\xff\xfe.mp3"} << QList<bool>{true}
        << Names{"\xff\xfe.mp3"};
    // The picture's valid name spells out the escapes that the track's bytes show as; only the
    // bytes tell them apart.
    QTest::newRow("not UTF-8, shown alike but other bytes")
        << QByteArrayList{"\xff\xfe.mp3", "\\xff\\xfe.png"} << Names{"\xff\xfe.mp3"}
        << QList<bool>{false} << Names{""};
    QTest::newRow("a dangling link is still listed")
        << QByteArrayList{"Song.mp3", "Song.png -> nowhere"} << Names{"Song.mp3"} << QList<bool>{true}
        << Names{"Song.mp3"};
    QTest::newRow("each flag stays with its track after sorting")
        << QByteArrayList{"c.mp3", "b.png", "a.mp3", "B.mp3", "b.mp3", "C.png", "a.png"}
        << Names{"B.mp3", "a.mp3", "b.mp3", "c.mp3"} << QList<bool>{false, true, true, false}
        << Names{"", "a.mp3", "b.mp3"};
    // Both tracks would give their picture this name; it names the first in list order.
    QTest::newRow("two tracks share one picture's name")
        << QByteArrayList{"Song.mp3", "Song.png", "Song.MP3"} << Names{"Song.MP3", "Song.mp3"}
        << QList<bool>{true, true} << Names{"Song.MP3"};
    QTest::newRow("pictures of no track") << QByteArrayList{"cover.png", "back.png"} << Names{} << QList<bool>{}
                                          << Names{"", ""};
}

void TestDirectoryListing::marks_tracks_and_their_pictures()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(Names, mp3_names);
    QFETCH(QList<bool>, has_picture);
    QFETCH(Names, png_tracks);

    FixtureDirectory directory;
    QVERIFY(directory.is_valid());
    const QByteArray link_suffix = " -> nowhere";
    for (const QByteArray &entry : entries) {
        if (entry.endsWith(link_suffix))
            QVERIFY(::symlink("nowhere", (directory / entry.chopped(link_suffix.size())).constData()) == 0);
        else
            make_file(directory / entry);
    }

    const DirectoryListing listing = list_directory(directory.bytes());

    QCOMPARE(listing.status, DirectoryListing::Status::listed);
    QCOMPARE(listing.mp3_names, mp3_names);
    QCOMPARE(QList<bool>(listing.mp3_has_picture.begin(), listing.mp3_has_picture.end()), has_picture);
    QCOMPARE(listing.png_tracks, png_tracks);
}

void TestDirectoryListing::a_chosen_path_is_the_directory_it_names_data()
{
    QTest::addColumn<QByteArrayList>("directories"); // made inside the fixture, in this order
    QTest::addColumn<QString>("chosen");              // as the chooser hands it over, below the fixture
    QTest::addColumn<QByteArray>("bytes");            // "" for no directory

    const QString cafe = QStringLiteral("caf\uFFFD"); // how Qt reads "caf\xe9", and "caf\uFFFD" itself
    QTest::newRow("UTF-8 throughout") << QByteArrayList{"Muzyka", "Muzyka/Płyta"} << QStringLiteral("Muzyka/Płyta")
                                      << QByteArray("Muzyka/Płyta");
    QTest::newRow("a name that is not UTF-8") << QByteArrayList{"caf\xe9"} << cafe << QByteArray("caf\xe9");
    QTest::newRow("two such names on the way")
        << QByteArrayList{"caf\xe9", "caf\xe9/\xff\xfe" "Album"} << cafe + QStringLiteral("/\uFFFD\uFFFDAlbum")
        << QByteArray("caf\xe9/\xff\xfe" "Album");
    QTest::newRow("a sibling that reads alike") << QByteArrayList{"caf\xe9", "caf\xef\xbf\xbd"} << cafe << QByteArray();
    QTest::newRow("a real U+FFFD alone") << QByteArrayList{"caf\xef\xbf\xbd"} << cafe << QByteArray("caf\xef\xbf\xbd");
    QTest::newRow("a sibling that reads alike, further down")
        << QByteArrayList{"a", "a/caf\xe9", "a/caf\xe8"} << QStringLiteral("a/") + cafe << QByteArray();
    QTest::newRow("a sibling that reads otherwise") << QByteArrayList{"caf\xe9", "cafe"} << cafe << QByteArray("caf\xe9");
    QTest::newRow("nothing reads so") << QByteArrayList{"cafe"} << cafe << QByteArray();
    QTest::newRow("below a component that reads alike twice")
        << QByteArrayList{"\xe9", "\xe8", "\xe9/x"} << QStringLiteral("\uFFFD/x") << QByteArray();
    // Without U+FFFD the text is the path; whether it exists is the listing's to say.
    QTest::newRow("a path that does not exist") << QByteArrayList{} << QStringLiteral("brak/x") << QByteArray("brak/x");
}

// Qt's chooser turns bytes that are not UTF-8 into U+FFFD; the program finds the bytes again, and
// acts on no directory but the one chosen.
void TestDirectoryListing::a_chosen_path_is_the_directory_it_names()
{
    QFETCH(QByteArrayList, directories);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, bytes);

    FixtureDirectory root;
    QVERIFY(root.is_valid());
    for (const QByteArray &directory : directories)
        make_directory(root / directory);

    const std::optional<QByteArray> found = chosen_directory_bytes(root.path() + QLatin1Char('/') + chosen);

    if (bytes.isEmpty())
        QCOMPARE(found, std::nullopt);
    else
        QCOMPARE(found, std::optional<QByteArray>(root / bytes));
}

QTEST_GUILESS_MAIN(TestDirectoryListing)
#include "test_directory_listing.moc"
