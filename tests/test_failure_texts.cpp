// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Every failure text the program writes itself, as a user reads it after "Błąd podglądu: " or
// "Nie udało się ...: ": one row for each failure the preview and the file checks can meet, with
// its text, and a check that none of them is English. The tests run with LC_ALL=C.UTF-8; here
// LANGUAGE=pl asks for Polish messages, as a Polish desktop does, so that the system's messages
// in the errno texts come in Polish too.

#include "base/failure_text.h"
#include "base/regular_file.h"
#include "fixture_directory.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"
#include "pairing/directory_listing.h"
#include "png_fixtures.h"
#include "preview/contract/preview_input.h"
#include "preview/image_thumbnail.h"
#include "still_preview_clock.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <cerrno>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The budgets these tests check stop their files, not the CPU time a loaded machine takes.
const StillPreviewClock still_preview_clock;

// Words that are Polish and English alike, which the Polish texts use: "jest" (is), "ani" (nor),
// "ten" (this), "dane" (data; a Dane in English).
const QSet<QString> polish_and_english = {QStringLiteral("jest"), QStringLiteral("ani"), QStringLiteral("ten"),
                                          QStringLiteral("dane")};

// The formats the preview names, which are no words of either language.
const QSet<QString> format_names = {QStringLiteral("png"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                    QStringLiteral("bmp"), QStringLiteral("ico"),  QStringLiteral("webp")};

// The words of `text` that an English dictionary holds, leaving out what is no wording of the
// program's: the paths in quotes, the "[Errno N]" form, figures, and words of one or two letters
// ("do", "go", "na" and "to" are Polish too).
QStringList english_words(QString text, const QSet<QString> &dictionary)
{
    // Each stretch from one quote to the next goes first, so the words of a quoted path never
    // reach the dictionary: in "[Errno 2] Nie ma takiego pliku ani katalogu: '/music/cover
    // art.png'" the words "music", "cover" and "art" are gone before the split.
    text.remove(QRegularExpression(QStringLiteral("'[^']*'")));
    // The errno prefix is dropped as a whole, so "Errno" is never looked up as a word.
    text.remove(QRegularExpression(QStringLiteral("\\[Errno \\d+\\]")));
    QStringList found;
    // Splitting on runs of anything but a letter makes digits, spaces, punctuation and "×"
    // separators. "20000x10000" yields only "x", which the length test below then drops.
    for (const QString &word : text.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts)) {
        // The dictionary holds lower-case words only (see initTestCase), so "Premature" is looked
        // up as "premature".
        const QString lower = word.toLower();
        // A word counts only if it has three letters or more, is neither a shared Polish-English
        // word nor a format name, and is in the dictionary. In "obraz 30000 × 30000 pikseli jest
        // za duży do podglądu", "jest" is shared and "za" and "do" are too short, so nothing is
        // found.
        if (lower.size() >= 3 && !polish_and_english.contains(lower) && !format_names.contains(lower)
            && dictionary.contains(lower))
            found << word;
    }
    // The words come back as written, not lower-cased, so a failure message shows them as they
    // stand in the text.
    return found;
}

// The segments of a JPEG up to its first scan: where each marker starts.
qsizetype segment_at(const QByteArray &jpeg, unsigned char marker, int which = 0)
{
    // Segments are read from offset 2, past the two-byte start-of-image marker.
    qsizetype at = 2;
    // A segment needs its 0xff, its marker byte and its two-byte length inside the data. The walk
    // stops at the first byte that is not 0xff; it does not search ahead for the next marker.
    while (at + 4 <= jpeg.size() && uchar(jpeg[at]) == 0xff) {
        // `which` is counted down only when the marker matches, so which = 1 returns the second
        // segment of that marker and the default 0 returns the first.
        if (uchar(jpeg[at + 1]) == marker && which-- == 0)
            return at;
        // 0xda, the start of scan, can itself be found above. The walk stops there because the
        // entropy-coded data after it carries no segment lengths.
        if (uchar(jpeg[at + 1]) == 0xda)
            break;
        // The big-endian length counts its own two bytes but not the marker's two. A length of
        // 0x0043 = 67 therefore moves `at` by 69.
        at += 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
    }
    // The result is -1 when the marker does not appear before the first scan or before the data
    // runs out.
    return -1;
}

// This is the whole segment's size, marker included. `at` must be a real segment start found by
// segment_at, never -1.
qsizetype segment_length(const QByteArray &jpeg, qsizetype at)
{
    return 2 + (uchar(jpeg[at + 2]) << 8 | uchar(jpeg[at + 3]));
}

// `jpeg` with the bytes at `offset` in its segment `marker` replaced.
QByteArray patched(QByteArray jpeg, unsigned char marker, qsizetype offset, const QByteArray &bytes)
{
    // The marker is looked up by its first occurrence only.
    const qsizetype at = segment_at(jpeg, marker);
    // If the marker is absent, the result is an empty array rather than a patched JPEG.
    if (at < 0)
        return {};
    // `offset` counts from the segment's 0xff: bytes 0-1 are the marker, 2-3 the length, 4 onward
    // the payload. Replacing as many bytes as are given keeps the file's length, so no later
    // segment moves.
    return jpeg.replace(at + offset, bytes.size(), bytes);
}

// This builds a 48 × 32 JPEG. A grey input is stored grey, and any other input is stored as YCbCr.
QByteArray small_jpeg(bool progressive, J_COLOR_SPACE space = JCS_RGB)
{
    JpegLayout layout;
    layout.size = QSize(48, 32);
    layout.input = space;
    layout.stored = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_YCbCr;
    layout.progressive = progressive;
    // Each row holds width × channels samples, which is 144 for RGB and 48 for grey.
    const int channels = space == JCS_GRAYSCALE ? 1 : 3;
    // The samples (x·5 + y·3) & 0xff vary across the picture, so the scan data is not all one
    // value.
    return encode_jpeg(layout, [&](int y, JSAMPLE *row) {
        for (int x = 0; x < layout.size.width() * channels; ++x)
            row[x] = JSAMPLE((x * 5 + y * 3) & 0xff);
    });
}

// `jpeg` declaring another size in its frame header.
QByteArray with_size(QByteArray jpeg, int width, int height)
{
    // The frame header is the baseline SOF0 if there is one, else the progressive SOF2, which is
    // the one small_jpeg(true) writes.
    const qsizetype at = segment_at(jpeg, 0xc0) >= 0 ? segment_at(jpeg, 0xc0) : segment_at(jpeg, 0xc2);
    // The SOF payload is precision at offset 4, height at 5-6 and width at 7-8, all big-endian. A
    // width of 65535 is written as ff ff.
    jpeg[at + 5] = char(height >> 8);
    jpeg[at + 6] = char(height);
    jpeg[at + 7] = char(width >> 8);
    jpeg[at + 8] = char(width);
    return jpeg;
}

// This returns an empty array when Qt has no writer for `format` or the write fails, and the WebP
// row relies on that to skip.
QByteArray written_by_qt(const char *format, QSize size = QSize(40, 30))
{
    QImage image(size, QImage::Format_RGB32);
    // The channel values stay below 256: x·6 reaches 234 and y·8 reaches 232 for the default 40 ×
    // 30.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Quality 100 is the highest the writer accepts.
    writer.setQuality(100);
    return writer.write(image) ? bytes : QByteArray();
}

// This keeps the pixel data Qt wrote for 40 × 30 but declares another size. The width and height
// fields of the info header lie at offsets 18 and 22, just past the 14-byte file header.
QByteArray bmp_of_size(qint32 width, qint32 height)
{
    QByteArray bmp = written_by_qt("bmp");
    for (int i = 0; i < 4; ++i) {
        // The values are written little-endian: 1 << 25 becomes the bytes 00 00 00 02.
        bmp[18 + i] = char(width >> (8 * i));
        bmp[22 + i] = char(height >> (8 * i));
    }
    return bmp;
}

// A file whose `hole` bytes of zeros after `head` take no room on the disk.
void make_file_with_hole(const QByteArray &path, const QByteArray &head, qint64 hole, const QByteArray &tail)
{
    // The path's bytes are decoded the way Qt maps file names, so the non-ASCII fixture names open
    // as the same file.
    QFile file(QFile::decodeName(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(head), head.size());
    // Seeking `hole` bytes past the end and writing there leaves a gap that reads as zeros. On a
    // file system with sparse files, that gap takes no blocks.
    QVERIFY(file.seek(head.size() + hole));
    // The file is closed by QFile's destructor when the helper returns.
    QCOMPARE(file.write(tail), tail.size());
}

} // namespace

// The same table of failure kinds feeds two checks, texts for the exact Polish wording and
// none_is_english for the language. Each row works in a fresh fixture directory made in init and
// released in cleanup.
class TestFailureTexts : public QObject
{
    Q_OBJECT

private slots:
    // This loads the word list and sets the language once, before any row runs.
    void initTestCase();
    // It makes a new fixture for every row and forgets the last row's skip reason.
    void init();
    void cleanup();

    void english_is_told_apart_data();
    void english_is_told_apart();
    void texts_data();
    void texts();
    // Reusing texts_data's rows means every kind whose wording is pinned is also checked for
    // English; the expected column is simply not fetched there.
    void none_is_english_data() { texts_data(); }
    void none_is_english();
    void png_texts_are_polish_data();
    void png_texts_are_polish();

private:
    // The text the failure of `kind` gives, made on a fixture at `path`; a null text when the
    // failure cannot be made here, and skipped() then says why.
    QString text_of(const QString &kind, const QByteArray &path);
    // QSKIP leaves only the function it is written in. The reason is therefore stored here, and
    // the test slot calls QSKIP after text_of returns.
    QString skip(const QString &why)
    {
        skipped_ = why;
        return QString();
    }
    // This is empty unless the current row cannot be made on this machine.
    QString skipped_;

    // These are the lower-case words of the system's English list, without the forms that hold an
    // apostrophe.
    QSet<QString> dictionary_;
    // The fixture is held by pointer so that it can be remade per row and dropped before the next
    // one.
    std::unique_ptr<FixtureDirectory> files_;
};

void TestFailureTexts::initTestCase()
{
    // The variable is set before any errno text is made, so strerror's messages come from the
    // Polish catalogue.
    qputenv("LANGUAGE", "pl");
    // The test stops here with the package named if the catalogue is absent, rather than failing
    // every errno row with an English text.
    QVERIFY2(QFile::exists(QStringLiteral("/usr/share/locale/pl/LC_MESSAGES/libc.mo")),
             "the C library's Polish messages are missing (Debian's libc-l10n)");
    QFile words(QStringLiteral("/usr/share/dict/american-english"));
    QVERIFY2(words.open(QIODevice::ReadOnly), "the English word list is missing (Debian's wamerican)");
    while (!words.atEnd()) {
        const QString word = QString::fromUtf8(words.readLine()).trimmed();
        // Apostrophe forms such as "cat's" are skipped: splitting on non-letters never yields a
        // word that could match them.
        if (!word.contains(QLatin1Char('\'')))
            dictionary_.insert(word.toLower());
    }
    // Over 50000 words guards against an empty or wrong list, which would let every text pass as
    // not English.
    QVERIFY(dictionary_.size() > 50000);
}

void TestFailureTexts::init()
{
    skipped_.clear();
    files_ = std::make_unique<FixtureDirectory>();
    QVERIFY(files_->is_valid());
}

void TestFailureTexts::cleanup()
{
    // The fixture is released here, so no row sees the files of the row before.
    files_.reset();
}

// The check below is only as good as its eye for English: the texts the program wrote before
// are all caught, and the Polish ones pass.
void TestFailureTexts::english_is_told_apart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    // These are the texts the program used to write; each must yield at least one English word.
    for (const char *old : {"invalid signature", "end of stream", "image of 20000x10000 = 200000000 pixels exceeds the limit of 134217728 pixels",
                            "progressive image of 11000x11000 pixels needs 363528192 bytes, more than the limit of 117440512 bytes",
                            "image needs more decoding work than the limit of 4294967296 units",
                            "more than 4096 parts of the file to pass over beyond the read buffer", "Premature end of input file",
                            "Bogus marker length", "Unable to read image data", "unknown failure",
                            "[Errno 2] No such file or directory: '/muzyka/okładka.png'",
                            "not a regular file but a named pipe: '/muzyka/okładka.png'"})
        QTest::newRow(old) << QString::fromUtf8(old) << true;
    QTest::newRow("a Polish text") << QStringLiteral("obraz 30000 × 30000 pikseli jest za duży do podglądu") << false;
    // The path is in quotes and so removed, and "ani" is in polish_and_english. The row thus
    // passes even though the path is English.
    QTest::newRow("a Polish errno text, the path in English")
        << QStringLiteral("[Errno 2] Nie ma takiego pliku ani katalogu: '/music/cover art.png'") << false;
    // PNG, JPEG, GIF, BMP, ICO and WebP are in format_names, so naming formats does not count as
    // English.
    QTest::newRow("a Polish text naming formats") << QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP")
                                                  << false;
}

void TestFailureTexts::english_is_told_apart()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    const QStringList found = english_words(text, dictionary_);
    // The row passes when an English text yields words or a Polish text yields none. On failure
    // the words found are printed.
    QVERIFY2(found.isEmpty() != english, qPrintable(found.join(QLatin1Char(' '))));
}

void TestFailureTexts::texts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // "%1" stands for the path

    // The shared texts below are meant for several rows at once, and each must match exactly.
    const QString damaged_jpeg = QStringLiteral("plik JPEG jest uszkodzony");
    const QString unsupported_jpeg = QStringLiteral("ten rodzaj pliku JPEG nie jest obsługiwany");
    const QString cut_jpeg = QStringLiteral("plik JPEG urywa się przed końcem obrazu");
    const QString unreadable_by_qt = QStringLiteral("plik jest uszkodzony lub za duży do podglądu");
    const QString no_picture = QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP");
    const QString too_long = QStringLiteral("wczytanie obrazu trwałoby za długo");

    // What is at the path.
    QTest::newRow("nothing") << QStringLiteral("missing") << QStringLiteral("[Errno 2] Nie ma takiego pliku ani katalogu: '%1'");
    // The path is the fixture's okładka.png, made as a directory by text_of.
    QTest::newRow("a directory") << QStringLiteral("directory") << QStringLiteral("[Errno 21] Jest katalogiem: '%1'");
    QTest::newRow("a file without read permission") << QStringLiteral("unreadable") << QStringLiteral("[Errno 13] Brak dostępu: '%1'");
    QTest::newRow("a named pipe") << QStringLiteral("fifo") << QStringLiteral("to nie jest zwykły plik, lecz potok nazwany: '%1'");
    QTest::newRow("a socket") << QStringLiteral("socket") << QStringLiteral("to nie jest zwykły plik, lecz gniazdo: '%1'");
    QTest::newRow("a link to a character device")
        << QStringLiteral("character device") << QStringLiteral("to nie jest zwykły plik, lecz urządzenie znakowe: '%1'");
    QTest::newRow("a link to a block device")
        << QStringLiteral("block device") << QStringLiteral("to nie jest zwykły plik, lecz urządzenie blokowe: '%1'");
    QTest::newRow("another file put there as it is opened")
        << QStringLiteral("replaced") << QStringLiteral("plik został zastąpiony innym w trakcie otwierania: '%1'");
    // A read from a closed descriptor fails with EBADF, errno 9.
    QTest::newRow("a read that fails") << QStringLiteral("read error") << QStringLiteral("[Errno 9] Błędny deskryptor pliku: '%1'");
    QTest::newRow("a file listed as a directory")
        << QStringLiteral("listing a file") << QStringLiteral("[Errno 20] Nie jest katalogiem: '%1'");
    // This row formats two fixed paths directly and makes no file; "%1" does not occur in it.
    QTest::newRow("a rename onto a name that appeared")
        << QStringLiteral("rename") << QStringLiteral("[Errno 17] Plik istnieje: '/muzyka/okładka.png' -> '/muzyka/Utwór.png'");
    QTest::newRow("memory that runs out in a preview")
        << QStringLiteral("memory") << QStringLiteral("[Errno 12] Nie można przydzielić pamięci: '%1'");
    // A thrown int carries no errno and no path, so the text is the bare fallback.
    QTest::newRow("something thrown that is no std::exception") << QStringLiteral("unknown") << QStringLiteral("nieoczekiwany błąd");

    // What the file holds.
    QTest::newRow("an empty file") << QStringLiteral("empty") << QStringLiteral("plik jest pusty");
    // Plain text, a PDF and an XPM are all refused as a format the preview does not name.
    QTest::newRow("a text") << QStringLiteral("text") << no_picture;
    QTest::newRow("a PDF") << QStringLiteral("pdf") << no_picture;
    QTest::newRow("an XPM, a format the preview does not take") << QStringLiteral("xpm") << no_picture;

    QTest::newRow("a JPEG cut in its header") << QStringLiteral("jpeg cut in header") << cut_jpeg;
    QTest::newRow("a JPEG cut in its data") << QStringLiteral("jpeg cut in data") << cut_jpeg;
    QTest::newRow("a JPEG segment of a bogus length") << QStringLiteral("jpeg bad length") << damaged_jpeg;
    QTest::newRow("a JPEG of two start markers") << QStringLiteral("jpeg two soi") << damaged_jpeg;
    QTest::newRow("a JPEG of two frame headers") << QStringLiteral("jpeg two sof") << damaged_jpeg;
    QTest::newRow("a JPEG scan before its frame header") << QStringLiteral("jpeg sos before sof") << damaged_jpeg;
    QTest::newRow("a JPEG without a scan") << QStringLiteral("jpeg no sos") << damaged_jpeg;
    QTest::newRow("a JPEG without its quantization table") << QStringLiteral("jpeg no dqt") << damaged_jpeg;
    QTest::newRow("a JPEG quantization table of a bogus number") << QStringLiteral("jpeg bad dqt index") << damaged_jpeg;
    QTest::newRow("a JPEG Huffman table of a bogus number") << QStringLiteral("jpeg bad dht index") << damaged_jpeg;
    QTest::newRow("a JPEG Huffman table of too many codes") << QStringLiteral("jpeg bad huffman table") << damaged_jpeg;
    QTest::newRow("a JPEG scan naming a Huffman table never defined") << QStringLiteral("jpeg no huffman table") << damaged_jpeg;
    QTest::newRow("a JPEG scan naming a component the frame lacks") << QStringLiteral("jpeg bad component") << damaged_jpeg;
    QTest::newRow("a JPEG of bogus sampling factors") << QStringLiteral("jpeg bad sampling") << damaged_jpeg;
    QTest::newRow("a JPEG of no rows") << QStringLiteral("jpeg no rows") << damaged_jpeg;
    QTest::newRow("a JPEG of 3 bits a sample") << QStringLiteral("jpeg 3 bits") << damaged_jpeg;
    QTest::newRow("a progressive JPEG of bogus scan parameters") << QStringLiteral("jpeg bad progression") << damaged_jpeg;
    QTest::newRow("a JPEG of 12 bits a sample") << QStringLiteral("jpeg 12 bits") << unsupported_jpeg;
    QTest::newRow("a lossless JPEG") << QStringLiteral("jpeg lossless") << unsupported_jpeg;
    // 65535 is above the 65500 the expected text gives as libjpeg's limit.
    QTest::newRow("a JPEG wider than libjpeg reads")
        << QStringLiteral("jpeg 65535 wide") << QStringLiteral("obraz JPEG szerszy lub wyższy niż 65500 pikseli nie jest obsługiwany");
    QTest::newRow("a JPEG header of 65000 × 65000")
        << QStringLiteral("jpeg bomb") << QStringLiteral("obraz 65000 × 65000 pikseli jest za duży do podglądu");
    QTest::newRow("a progressive JPEG too large to hold whole")
        << QStringLiteral("progressive jpeg bomb")
        << QStringLiteral("obraz progresywny 11000 × 11000 pikseli jest za duży, by wczytać go w całości do podglądu");
    // too_long is shared with the "work" row, which charges the budget directly instead of through
    // a file.
    QTest::newRow("a progressive JPEG of 320 scans") << QStringLiteral("jpeg many scans") << too_long;
    QTest::newRow("a JPEG with 16 MiB of zeros in its header")
        << QStringLiteral("jpeg filler") << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
    QTest::newRow("more parts to pass over than a preview allows")
        << QStringLiteral("seeks") << QStringLiteral("plik zawiera zbyt wiele fragmentów poza samym obrazem");
    QTest::newRow("more work than a preview allows") << QStringLiteral("work") << too_long;

    QTest::newRow("a GIF cut short") << QStringLiteral("gif cut") << unreadable_by_qt;
    // The expected size 6000 × 6000 is the GIF's screen, not its 10 × 10 image.
    QTest::newRow("a GIF whose screen is beyond the whole-decode bound")
        << QStringLiteral("gif screen") << QStringLiteral("obraz 6000 × 6000 pikseli jest za duży, by wczytać go w całości do podglądu");
    QTest::newRow("a BMP cut in its header") << QStringLiteral("bmp cut") << unreadable_by_qt;
    QTest::newRow("a WebP cut short") << QStringLiteral("webp cut") << unreadable_by_qt;
    QTest::newRow("an icon cut short") << QStringLiteral("ico cut") << unreadable_by_qt;
    QTest::newRow("a BMP header of 12000 × 12000")
        << QStringLiteral("bmp over pixels") << QStringLiteral("obraz 12000 × 12000 pikseli jest za duży do podglądu");
    QTest::newRow("a BMP wider than the preview takes")
        << QStringLiteral("bmp too wide") << QStringLiteral("obraz 33554432 × 1 pikseli jest za szeroki do podglądu");
    QTest::newRow("a BMP taller than the preview takes")
        << QStringLiteral("bmp too tall") << QStringLiteral("obraz 1 × 16777216 pikseli jest za wysoki do podglądu");
    QTest::newRow("a BMP too large to hold whole")
        << QStringLiteral("bmp over memory") << QStringLiteral("obraz 10000 × 10000 pikseli jest za duży, by wczytać go w całości do podglądu");
    QTest::newRow("a PNG header of 20000 × 20000")
        << QStringLiteral("png bomb") << QStringLiteral("obraz 20000 × 20000 pikseli jest za duży do podglądu");
}

// Most kinds build a file at `path` and fall through to image_thumbnail at the end. The others
// return the text of the part they exercise directly. Setup failures return English text that
// matches no expected row, so the row fails rather than passes.
QString TestFailureTexts::text_of(const QString &kind, const QByteArray &path)
{
    const auto is = [&](const char *name) { return kind == QLatin1String(name); };
    // This JPEG is encoded on every call, even for kinds that never use it.
    const QByteArray jpeg = small_jpeg(false);
    // Nothing is made for this kind, so the preview opens a path that does not exist.
    if (is("missing")) {
    } else if (is("directory")) {
        make_directory(path);
    } else if (is("unreadable")) {
        // Root reads past permission bits, so no EACCES can be made.
        if (::geteuid() == 0)
            return skip(QStringLiteral("root reads every file"));
        // The file holds only a PNG signature. Permission 0 then takes away every right to read
        // it.
        make_file(path, "\x89PNG\r\n\x1a\n");
        if (::chmod(path.constData(), 0) != 0)
            return QStringLiteral("chmod failed");
    } else if (is("fifo")) {
        if (::mkfifo(path.constData(), 0644) != 0)
            return QStringLiteral("mkfifo failed");
    } else if (is("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminating NUL, hence the check for >= rather than
        // >.
        if (std::size_t(path.size()) >= sizeof address.sun_path)
            return skip(QStringLiteral("the fixture's path is too long for a socket"));
        qstrcpy(address.sun_path, path.constData());
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Binding creates the socket file at `path`. The thumbnail is taken while the listener is
        // still open.
        const bool bound = ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        const QString text = image_thumbnail(path).failure;
        ::close(listener);
        // The listener is closed before this check, so it is closed whether the bind succeeded or
        // not.
        return bound ? text : QStringLiteral("bind failed");
    } else if (is("character device") || is("block device")) {
        // These are only candidates. The last one that exists with the right file type is used.
        const QByteArrayList candidates = is("character device") ? QByteArrayList{"/dev/null", "/dev/zero"}
                                                                 : QByteArrayList{"/dev/loop0", "/dev/sda", "/dev/vda", "/dev/nvme0n1"};
        QByteArray device;
        for (const QByteArray &candidate : candidates) {
            struct stat status{};
            if (::stat(candidate.constData(), &status) == 0 && (is("character device") ? S_ISCHR(status.st_mode) : S_ISBLK(status.st_mode)))
                device = candidate;
        }
        if (device.isEmpty())
            return skip(QStringLiteral("no such device on this machine"));
        // The fixture is a symlink, so the preview must follow the link to reach the device.
        if (::symlink(device.constData(), path.constData()) != 0)
            return QStringLiteral("symlink failed");
    } else if (is("replaced")) {
        make_file(path, "PICTURE");
        make_file(*files_ / "other.png", "ANOTHER PICTURE");
        const QByteArray other = *files_ / "other.png";
        // The callback handed to RegularFile renames other.png onto the path, so the row expects
        // RegularFile to report that the path now names another file.
        const RegularFile file(path, [&] { ::rename(other.constData(), path.constData()); });
        return file.failure();
    } else if (is("read error")) {
        make_file(path, "PICTURE");
        // A descriptor that was closed: every read of it fails.
        const int fd = ::open(path.constData(), O_RDONLY);
        ::close(fd);
        PreviewInput input(fd, 7, path);
        // Asking for one byte forces a read of the closed descriptor.
        input.need(1);
        return input.failure();
    } else if (is("listing a file")) {
        make_file(path);
        // Listing a regular file as a directory gives ENOTDIR, errno 20.
        return list_directory(path).failure;
    } else if (is("rename")) {
        // The text takes the errno and both paths, joined as 'from' -> 'to'.
        return failure_text(EEXIST, QByteArray("/muzyka/okładka.png"), QByteArray("/muzyka/Utwór.png"));
    } else if (is("memory")) {
        // std::bad_alloc is given with the path and comes out as errno 12 with that path.
        return failure_text_of(std::make_exception_ptr(std::bad_alloc()), path);
    } else if (is("unknown")) {
        // An int is no std::exception, and no path is passed.
        return failure_text_of(std::make_exception_ptr(42));
    } else if (is("empty")) {
        make_file(path);
    } else if (is("text")) {
        make_file(path, "Lista utworów, strona A\n");
    } else if (is("pdf")) {
        make_file(path, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    } else if (is("xpm")) {
        make_file(path, "/* XPM */\nstatic char *a[] = {\"1 1 1 1\", \"a c #ff0000\", \"a\"};\n");
    } else if (is("jpeg cut in header")) {
        // Thirty bytes end in the segments before the first scan.
        make_file(path, jpeg.left(30));
    } else if (is("jpeg cut in data")) {
        // Forty bytes past the scan marker cover the scan header, 14 bytes for three components,
        // and then end early in the coded data.
        make_file(path, jpeg.left(segment_at(jpeg, 0xda) + 40));
    } else if (is("jpeg bad length")) {
        // A length of 1 is too small even to cover the two length bytes.
        make_file(path, patched(jpeg, 0xc0, 2, QByteArray("\x00\x01", 2)));
    } else if (is("jpeg two soi")) {
        // The first two bytes repeated give a second start-of-image marker right after the first.
        make_file(path, jpeg.left(2) + jpeg);
    } else if (is("jpeg two sof")) {
        const qsizetype at = segment_at(jpeg, 0xc0);
        // The whole SOF0 segment is inserted a second time just before itself.
        make_file(path, jpeg.left(at) + jpeg.mid(at, segment_length(jpeg, at)) + jpeg.mid(at));
    } else if (is("jpeg sos before sof")) {
        // Everything between the start marker and the scan is dropped: tables and frame header
        // alike.
        make_file(path, jpeg.left(2) + jpeg.mid(segment_at(jpeg, 0xda)));
    } else if (is("jpeg no sos")) {
        // The file keeps every segment before the scan, then ends with the end-of-image marker ff
        // d9.
        make_file(path, jpeg.left(segment_at(jpeg, 0xda)) + "\xff\xd9");
    } else if (is("jpeg no dqt")) {
        const qsizetype at = segment_at(jpeg, 0xdb);
        // The first quantization-table segment is cut out, from its marker through its last byte.
        make_file(path, jpeg.left(at) + jpeg.mid(at + segment_length(jpeg, at)));
    } else if (is("jpeg bad dqt index")) {
        // Offset 4 of a DQT is its precision and table number; 0x05 asks for table 5, beyond the
        // four JPEG allows.
        make_file(path, patched(jpeg, 0xdb, 4, "\x05"));
    } else if (is("jpeg bad dht index")) {
        // Offset 4 of a DHT is its class and table number; 0x55 gives class 5 and table 5.
        make_file(path, patched(jpeg, 0xc4, 4, "\x55"));
    } else if (is("jpeg bad huffman table")) {
        // Offsets 5-20 of a DHT are its 16 code counts; 0xff in each is far more codes than the
        // lengths allow.
        make_file(path, patched(jpeg, 0xc4, 5, QByteArray(16, '\xff')));
    } else if (is("jpeg no huffman table")) {
        // Offset 6 of a scan header is the first component's table choice; 0x33 names DC and AC
        // tables 3, which were never defined.
        make_file(path, patched(jpeg, 0xda, 6, "\x33"));
    } else if (is("jpeg bad component")) {
        // Offset 5 is the first component's identifier; 9 matches no component of the frame.
        make_file(path, patched(jpeg, 0xda, 5, "\x09"));
    } else if (is("jpeg bad sampling")) {
        // Offset 11 of SOF0 is the first component's sampling factors; 0x55 makes them 5 × 5,
        // above JPEG's limit of 4.
        make_file(path, patched(jpeg, 0xc0, 11, "\x55"));
    } else if (is("jpeg no rows")) {
        // Zeros at offsets 5-6 set the frame's height to 0.
        make_file(path, patched(jpeg, 0xc0, 5, QByteArray(2, '\0')));
    } else if (is("jpeg 3 bits")) {
        // Offset 4 of SOF0 is the sample precision, set here to 3 bits.
        make_file(path, patched(jpeg, 0xc0, 4, "\x03"));
    } else if (is("jpeg bad progression")) {
        // The first scan's spectral selection, after its three components: from 5 to 1.
        make_file(path, patched(small_jpeg(true), 0xda, 4 + 1 + 2 * 3, "\x05\x01"));
    } else if (is("jpeg 12 bits")) {
        // The same byte is set to 12 bits a sample.
        make_file(path, patched(jpeg, 0xc0, 4, "\x0c"));
    } else if (is("jpeg lossless")) {
        // Offset 1 is the marker byte itself: c0 becomes c3, the lossless frame.
        make_file(path, patched(jpeg, 0xc0, 1, "\xc3"));
    } else if (is("jpeg 65535 wide")) {
        // The width is set to 65535 and the height is kept at 32.
        make_file(path, with_size(jpeg, 65535, 32));
    } else if (is("jpeg bomb")) {
        make_file(path, with_size(jpeg, 65000, 65000));
    } else if (is("progressive jpeg bomb")) {
        // The size is set on the progressive encoding, whose frame is SOF2.
        make_file(path, with_size(small_jpeg(true), 11000, 11000));
    } else if (is("jpeg many scans")) {
        // Each scan costs its blocks: 4096^2 grey is 262144 blocks, and the budget ends at the
        // 256th scan.
        JpegLayout layout;
        layout.size = QSize(4096, 4096);
        layout.input = JCS_GRAYSCALE;
        layout.stored = JCS_GRAYSCALE;
        layout.scans = 320;
        // Each grey row of 4096 samples is one value, y & 0xff.
        make_file(path, encode_jpeg(layout, [](int y, JSAMPLE *row) { std::fill(row, row + 4096, JSAMPLE(y & 0xff)); }));
    } else if (is("jpeg filler")) {
        // 16 MiB (1 << 24 bytes) of zeros go between the first 20 bytes and the rest, inside the
        // header segments.
        make_file_with_hole(path, jpeg.left(20), qint64(16) << 20, jpeg.mid(20));
    } else if (is("seeks")) {
        // Two single bytes sit 1 MiB apart, so skipping ahead must seek rather than read.
        make_file_with_hole(path, "X", qint64(1) << 20, "X");
        const RegularFile file(path);
        PreviewInput input(file.fd(), file.size(), path);
        // With a budget of one seek, the first skip beyond the buffer uses it and the second
        // exceeds it.
        input.set_seek_budget(1);
        input.skip_unread(PreviewInput::buffer_bytes * 2);
        input.skip_unread(PreviewInput::buffer_bytes * 2);
        return input.failure();
    } else if (is("work")) {
        make_file(path, "PICTURE");
        const RegularFile file(path);
        PreviewInput input(file.fd(), file.size(), path);
        // One unit over the whole preview budget is enough to fail.
        input.charge_work(max_preview_work + 1);
        return input.failure();
    } else if (is("gif cut")) {
        if (!write_gif(path, 40, 30))
            return QStringLiteral("write_gif failed");
        QFile gif(QFile::decodeName(path));
        // Thirty bytes end the GIF inside its header and colour table.
        if (!gif.resize(30))
            return QStringLiteral("resize failed");
    } else if (is("gif screen")) {
        if (!write_gif(path, 10, 10, 6000, 6000))
            return QStringLiteral("write_gif failed");
    } else if (is("bmp cut")) {
        // Twenty bytes end inside the info header, which starts at byte 14.
        make_file(path, written_by_qt("bmp").left(20));
    } else if (is("webp cut")) {
        const QByteArray webp = written_by_qt("webp");
        if (webp.isEmpty())
            return skip(QStringLiteral("Qt has no WebP writer here (Debian's qt6-image-formats-plugins)"));
        // Half of the WebP drops the end of its image data.
        make_file(path, webp.left(webp.size() / 2));
    } else if (is("ico cut")) {
        const QByteArray icon = written_by_qt("ico");
        make_file(path, icon.left(icon.size() / 2));
    } else if (is("bmp over pixels")) {
        // 12000 × 12000 is 144,000,000 pixels.
        make_file(path, bmp_of_size(12000, 12000));
    } else if (is("bmp too wide")) {
        // The width 1 << 25 is 33,554,432 and the height is 1.
        make_file(path, bmp_of_size(1 << 25, 1));
    } else if (is("bmp too tall")) {
        // The height 1 << 24 is 16,777,216 and the width is 1.
        make_file(path, bmp_of_size(1, 1 << 24));
    } else if (is("bmp over memory")) {
        // 10000 × 10000 is 100,000,000 pixels.
        make_file(path, bmp_of_size(10000, 10000));
    } else if (is("png bomb")) {
        // Only the signature and an IHDR for 20000 × 20000 8-bit RGB are written, with no image
        // data.
        make_file(path, png_signature_and_header(png_header(QSize(20000, 20000), SPNG_COLOR_TYPE_TRUECOLOR, 8)));
    } else {
        // An unknown kind gives text that matches no expected row.
        return QStringLiteral("no such kind: ") + kind;
    }
    const Thumbnail thumbnail = image_thumbnail(path);
    // A preview that succeeds is reported in English, so both texts and none_is_english fail on
    // it.
    if (!thumbnail.image.isNull())
        return QStringLiteral("a thumbnail was made");
    return thumbnail.failure;
}

void TestFailureTexts::texts()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    // The file name is non-ASCII, so the expected texts must carry the path decoded from its UTF-8
    // bytes.
    const QByteArray path = *files_ / "okładka.png";
    const QString text = text_of(kind, path);
    if (!skipped_.isEmpty())
        QSKIP(qPrintable(skipped_));
    // Only rows that contain "%1" get the path filled in; the rest are compared as written.
    QCOMPARE(text, expected.contains(QLatin1String("%1")) ? expected.arg(QFile::decodeName(path)) : expected);
}

void TestFailureTexts::none_is_english()
{
    QFETCH(QString, kind);
    const QString text = text_of(kind, *files_ / "okładka.png");
    if (!skipped_.isEmpty())
        QSKIP(qPrintable(skipped_));
    // An empty text would pass the English check trivially, so it fails here instead.
    QVERIFY(!text.isEmpty());
    const QStringList found = english_words(text, dictionary_);
    QVERIFY2(found.isEmpty(), qPrintable(text + QStringLiteral(" — English: ") + found.join(QLatin1Char(' '))));
}

// The PNG decoder's own texts, each as a file brings it: hand-made faults, and every file of the
// shared suites that the preview refuses. Only their language is checked here; their wording is
// the PNG decoder's tests' to pin.
void TestFailureTexts::png_texts_are_polish_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("in_place"); // a file of the shared suites, read where it is

    // This is the signature and an IHDR for 40 × 30 8-bit RGB; the rows below append chunks to it.
    const QByteArray header = png_signature_and_header(png_header(QSize(40, 30), SPNG_COLOR_TYPE_TRUECOLOR, 8));
    QByteArray good;
    {
        QBuffer buffer(&good);
        buffer.open(QIODevice::WriteOnly);
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(Qt::darkCyan);
        // The buffer is closed at the end of this scope, so `good` holds the complete PNG before
        // it is used.
        image.save(&buffer, "PNG");
    }
    // The fourth byte is X instead of G, so the file only starts like a PNG signature.
    QTest::newRow("a file that starts like a PNG and is none") << QByteArray("\x89PNX and then some text\n") << QByteArray();
    QTest::newRow("only the signature") << png_signature << QByteArray();
    // The last 20 bytes go: IEND's 12 and the 8 bytes before it.
    QTest::newRow("a PNG cut in its image data") << good.left(good.size() - 20) << QByteArray();
    QByteArray bad_checksum = good;
    // Byte 29 is the first byte of IHDR's CRC: 8 bytes of signature, 4 of length, 4 of type and 13
    // of data. Flipping its low bit breaks the checksum.
    bad_checksum[29] = char(bad_checksum[29] ^ 0x01);
    QTest::newRow("a PNG whose header's checksum is wrong") << bad_checksum << QByteArray();
    QByteArray bad_depth = good;
    // Byte 24 is IHDR's bit depth, after width at 16-19 and height at 20-23. No PNG colour type
    // allows a depth of 3.
    bad_depth[24] = 3;
    QTest::newRow("a PNG of a bit depth its colour type lacks") << bad_depth << QByteArray();
    // IHDR is followed straight by IEND, with no IDAT.
    QTest::newRow("a PNG without its image data") << header + png_chunk("IEND", {}) << QByteArray();
    // An upper-case first letter marks a chunk as critical, so an unknown one like CRIT cannot be
    // skipped.
    QTest::newRow("an unknown critical chunk") << header + png_chunk("CRIT", "x") + png_chunk("IEND", {}) << QByteArray();
    QTest::newRow("an interlaced PNG too large to hold whole")
        << png_signature_and_header(png_header(QSize(8000, 8000), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true))
               + png_chunk("IDAT", qCompress(QByteArray(4096, 0)).mid(4)) << QByteArray();
    QTest::newRow("a PNG that decodes to too many bytes")
        << png_signature_and_header(png_header(QSize(262144, 256), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16)) << QByteArray();

    const QDir testdata(QStringLiteral(FILE_ASSIGNER_TESTDATA));
    // Without the shared data, a single row with a null file and no path stands for it, and the
    // test skips that row.
    if (!testdata.exists()) {
        QTest::newRow("the shared suites") << QByteArray() << QByteArray();
        return;
    }
    for (const char *suite : {"png-broken", "pngsuite"}) {
        const QDir directory(testdata.filePath(QLatin1String(suite)));
        // Files are listed by name, so the row order is the same on every run.
        for (const QString &name : directory.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name)) {
            // Read in place; only the files the preview refuses are rows.
            const QString path = directory.filePath(name);
            // Only files the preview refuses become rows, since only a failure has a text to
            // check.
            if (!image_thumbnail(QFile::encodeName(path)).image.isNull())
                continue;
            QTest::addRow("%s/%s", suite, qPrintable(name)) << QByteArray() << QFile::encodeName(path);
        }
    }
}

void TestFailureTexts::png_texts_are_polish()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, in_place);
    if (file.isNull() && in_place.isEmpty())
        QSKIP("the shared test data is missing");
    // Hand-made rows are written into the fixture, while suite files are read where they lie.
    const QByteArray path = in_place.isEmpty() ? *files_ / "okładka.png" : in_place;
    if (in_place.isEmpty())
        make_file(path, file);
    const Thumbnail thumbnail = image_thumbnail(path);
    // Every row must be refused; a thumbnail would mean there is no failure text to check.
    QVERIFY(thumbnail.image.isNull());
    const QStringList found = english_words(thumbnail.failure, dictionary_);
    QVERIFY2(!thumbnail.failure.isEmpty() && found.isEmpty(),
             qPrintable(thumbnail.failure + QStringLiteral(" — English: ") + found.join(QLatin1Char(' '))));
}

QTEST_MAIN(TestFailureTexts)
#include "test_failure_texts.moc"
