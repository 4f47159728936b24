// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// The preview's one input: what it reads, what it counts, and where its budgets stop a file.

#include "fixture_directory.h"
#include "preview/contract/preview_input.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// One step of a script run against an input, and what it must give.
struct Step
{
    // Each kind maps to one call in counts_and_stops. The three budget kinds set a limit and
    // return nothing checked. Shrink truncates the file on disk behind the open descriptor.
    enum Kind { need, take, read, skip_unread, skip_read, seek, charge_work, byte_budget, seek_budget, work_budget, shrink };
    Kind kind;
    // The call's argument: a byte count for need, take, read and the skips; the target offset for
    // seek; the units for charge_work; the limit for a budget; the new file length for shrink.
    std::uint64_t size;
    bool result = true; // what the call returns; for read, whether it copied `size` bytes
};

// The file's byte at `offset`: a pattern that shows a read from the wrong place.
unsigned char pattern(std::uint64_t offset)
{
    // 251 divides no power of two, so a read that lands a page or a buffer away from where it
    // should gets a different byte and fails the comparison.
    return static_cast<unsigned char>(offset % 251);
}

} // namespace

// Registered so QFETCH can carry a script and a single kind as data columns.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Step::Kind)

class TestPreviewInput : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every row, so each row writes its file into a fresh directory.
    void init()
    {
        // Constructed here, before the row's test function fetches its data.
        files_ = std::make_unique<FixtureDirectory>();
        QVERIFY(files_->is_valid());
    }

    // The expected position, bytes_read and seeks are final values after the whole script. An
    // empty failure means the input must not have failed.
    void counts_and_stops_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("bytes_read");
        QTest::addColumn<qint64>("seeks");
        QTest::addColumn<QString>("failure");

        // 200000 bytes are said to be three buffers and a little more, so this lies between 50000
        // and 66666. That keeps 1000 inside the first buffer and 100000 and 150000 outside it.
        const std::uint64_t buffer = PreviewInput::buffer_bytes;
        // The file holds 200000 bytes: three buffers and a little more.
        QTest::newRow("reading the whole file reads it once")
            << std::vector<Step>{{Step::read, 200000}, {Step::read, 1, false}} << qint64(200000) << qint64(200000) << qint64(0)
            << QString();
        // The first need reads a whole buffer, and take moves the position to 8. The second need
        // is served from memory, so bytes_read stays at one buffer.
        QTest::newRow("need fills a whole buffer, take moves on")
            << std::vector<Step>{{Step::need, 8}, {Step::take, 8}, {Step::need, 8}} << qint64(8) << qint64(buffer) << qint64(0)
            << QString();
        // A request larger than the buffer is refused before any read, so nothing is charged.
        QTest::newRow("need of more than a buffer gives nothing")
            << std::vector<Step>{{Step::need, buffer + 1, false}} << qint64(0) << qint64(0) << qint64(0) << QString();
        // At 199990 only 10 bytes remain, so 11 is refused without failing the input and 10
        // succeeds. The seek charges the 199990 bytes passed over, and the fill charges only the
        // 10 the file still holds.
        QTest::newRow("need beyond the end gives nothing, and is no failure")
            << std::vector<Step>{{Step::seek, 199990}, {Step::need, 11, false}, {Step::need, 10}} << qint64(199990)
            << qint64(199990 + 10) << qint64(0) << QString();
        // A skip that stays inside the buffered bytes just moves the position, so there is no seek
        // and no new read.
        QTest::newRow("passing over buffered bytes costs no seek")
            << std::vector<Step>{{Step::need, 1}, {Step::skip_unread, 1000}, {Step::need, 1}} << qint64(1000) << qint64(buffer)
            << qint64(0) << QString();
        // Behind a skip one page is read, not a whole buffer.
        QTest::newRow("passing over unread bytes costs a seek and no read")
            << std::vector<Step>{{Step::need, 1}, {Step::skip_unread, 150000}, {Step::need, 1}} << qint64(150000)
            << qint64(buffer + 4096) << qint64(1) << QString();
        // The position is clamped to the file's size, a seek is still counted, and the later need
        // finds no bytes.
        QTest::newRow("passing over the end is no failure")
            << std::vector<Step>{{Step::skip_unread, 1000000}, {Step::need, 1, false}} << qint64(200000) << qint64(0)
            << qint64(1) << QString();
        // The scan is charged up to 150000 in all, so the buffer already read is not charged
        // twice.
        QTest::newRow("bytes scanned through cost what they would to read")
            << std::vector<Step>{{Step::need, 1}, {Step::skip_read, 150000}} << qint64(150000) << qint64(150000) << qint64(0)
            << QString();
        // The scan stops at 200000 and charges those bytes, not the 1000000 asked for.
        QTest::newRow("scanning past the end costs only what the file holds")
            << std::vector<Step>{{Step::skip_read, 1000000}} << qint64(200000) << qint64(200000) << qint64(0) << QString();
        // Unlike skip_unread, a forward seek counts no seek but charges the 100000 bytes passed
        // over, then a full buffer for the need.
        QTest::newRow("seeking forward costs the bytes passed over")
            << std::vector<Step>{{Step::seek, 100000}, {Step::need, 4}} << qint64(100000) << qint64(100000 + buffer)
            << qint64(0) << QString();
        // Offset 10 still lies in the buffer filled at 0, so the need reads nothing new.
        QTest::newRow("seeking back within the buffer costs nothing")
            << std::vector<Step>{{Step::need, 100}, {Step::take, 100}, {Step::seek, 10}, {Step::need, 100}} << qint64(10)
            << qint64(buffer) << qint64(0) << QString();
        // Going back to 0 leaves the buffer that was filled at 100000, so a second full buffer is
        // read and charged.
        QTest::newRow("bytes read again cost again")
            << std::vector<Step>{{Step::seek, 100000}, {Step::need, 1}, {Step::seek, 0}, {Step::need, 1}} << qint64(0)
            << qint64(100000 + 2 * buffer) << qint64(0) << QString();

        // A 2000-byte read over a 1000-byte budget is refused whole, with nothing charged. Once
        // failed, even a one-byte need is refused.
        QTest::newRow("the byte budget stops a read")
            << std::vector<Step>{{Step::byte_budget, 1000}, {Step::read, 2000, false}, {Step::need, 1, false}} << qint64(0)
            << qint64(0) << qint64(0) << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
        QTest::newRow("the byte budget stops a scan")
            << std::vector<Step>{{Step::byte_budget, 1000}, {Step::skip_read, 1001, false}} << qint64(0) << qint64(0)
            << qint64(0) << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
        // The first need already charged one buffer, so a budget of buffer + 10 is exceeded by a
        // scan to buffer + 11. The position is expected to stop at buffer.
        QTest::newRow("a budget set late counts what was read before it")
            << std::vector<Step>{{Step::need, 1}, {Step::byte_budget, buffer + 10}, {Step::skip_read, buffer + 11, false}}
            << qint64(buffer) << qint64(buffer) << qint64(0) << QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz");
        // 2^33 units exceed the default work budget. Afterwards the position reads as 0 and
        // nothing is served, but the buffer already charged stays in bytes_read.
        QTest::newRow("a failed input gives no buffered bytes")
            << std::vector<Step>{{Step::need, 100}, {Step::charge_work, std::uint64_t(1) << 33, false}, {Step::need, 1, false},
                                 {Step::read, 1, false}}
            << qint64(0) << qint64(buffer) << qint64(0)
            << QStringLiteral("wczytanie obrazu trwałoby za długo");
        // With a budget of one, the first skip beyond the buffer uses the only seek. The second is
        // refused and not counted, and the position stays at 100000.
        QTest::newRow("the seek budget stops the second seek")
            << std::vector<Step>{{Step::seek_budget, 1}, {Step::skip_unread, 100000}, {Step::skip_unread, 70000, false}}
            << qint64(100000) << qint64(0) << qint64(1)
            << QStringLiteral("plik zawiera zbyt wiele fragmentów poza samym obrazem");
        // Each passes over the end: a seek, and no read.
        const std::vector<Step> most_seeks(max_seek_count, Step{Step::skip_unread, 1000000});
        // These rows expect 4096 seeks from a script of max_seek_count steps, so they also require
        // the two to agree.
        std::vector<Step> one_seek_too_many = most_seeks;
        one_seek_too_many.push_back({Step::skip_unread, 1000000, false});
        // Every skip starts from the end and passes over it again, so none reads anything.
        QTest::newRow("by default, as many seeks as the preview allows")
            << most_seeks << qint64(200000) << qint64(0) << qint64(4096) << QString();
        // The refused extra seek leaves the count at 4096.
        QTest::newRow("by default, one seek more than the preview allows")
            << one_seek_too_many << qint64(200000) << qint64(0) << qint64(4096)
            << QStringLiteral("plik zawiera zbyt wiele fragmentów poza samym obrazem");
        // The budget is inclusive: 60 + 40 reaching exactly 100 is allowed.
        QTest::newRow("the work budget takes what it allows")
            << std::vector<Step>{{Step::work_budget, 100}, {Step::charge_work, 60}, {Step::charge_work, 40}} << qint64(0)
            << qint64(0) << qint64(0) << QString();
        QTest::newRow("the work budget stops one unit beyond")
            << std::vector<Step>{{Step::work_budget, 100}, {Step::charge_work, 60}, {Step::charge_work, 41, false}}
            << qint64(0) << qint64(0) << qint64(0) << QStringLiteral("wczytanie obrazu trwałoby za długo");
        // A file that shrinks as it is read ends where it now ends, and the bytes that did not
        // come are not charged.
        QTest::newRow("a file that shrank after opening")
            << std::vector<Step>{{Step::shrink, 70000}, {Step::read, 100000, false}, {Step::need, 1, false}} << qint64(70000)
            << qint64(70000) << qint64(0) << QString();
    }

    // Runs the row's script against one input, checking each call's result as it goes, then
    // compares the final counters.
    void counts_and_stops()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(qint64, position);
        QFETCH(qint64, bytes_read);
        QFETCH(qint64, seeks);
        QFETCH(QString, failure);
        // Every row writes the same name, but init gives each row a fresh directory.
        const QByteArray path = *files_ / "picture.png";
        QByteArray content(200000, '\0');
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(pattern(std::uint64_t(i)));
        make_file(path, content);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The input reads from the file's start, wherever the descriptor stands.
        QCOMPARE(::lseek(fd, 12345, SEEK_SET), off_t(12345));
        // The size is passed at construction, so a later truncation is found only when the input
        // reads and gets fewer bytes.
        PreviewInput input(fd, std::uint64_t(content.size()), path);

        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step &step = steps[i];
            bool result = true;
            switch (step.kind) {
            case Step::need:
                result = input.need(std::size_t(step.size));
                if (result)
                    QCOMPARE(input.data()[0], pattern(input.position()));
                break;
            case Step::take:
                input.take(std::size_t(step.size));
                break;
            case Step::read: {
                std::vector<unsigned char> out(std::size_t(step.size));
                // Taken before the call because read advances the position.
                const std::uint64_t from = input.position();
                const std::size_t got = input.read(out.data(), out.size());
                result = got == out.size();
                for (std::size_t at = 0; at < got; ++at)
                    QCOMPARE(out[at], pattern(from + at));
                break;
            }
            case Step::skip_unread:
                result = input.skip_unread(step.size);
                break;
            case Step::skip_read:
                result = input.skip_read(step.size);
                break;
            case Step::seek:
                result = input.seek(step.size);
                break;
            case Step::charge_work:
                result = input.charge_work(step.size);
                break;
            case Step::byte_budget:
                input.set_byte_budget(step.size);
                break;
            case Step::seek_budget:
                input.set_seek_budget(step.size);
                break;
            case Step::work_budget:
                input.set_work_budget(step.size);
                break;
            case Step::shrink:
                // Truncating by path shortens the file under the still-open descriptor.
                QCOMPARE(::truncate(path.constData(), off_t(step.size)), 0);
                break;
            }
            // The step index tells which call in the script gave the wrong result.
            QVERIFY2(result == step.result, qPrintable(QStringLiteral("step %1").arg(i)));
        }
        ::close(fd);

        QCOMPARE(qint64(input.position()), position);
        QCOMPARE(qint64(input.bytes_read()), bytes_read);
        QCOMPARE(qint64(input.seeks_made()), seeks);
        QCOMPARE(input.failure(), failure);
        // failed() must agree with whether a failure text is set.
        QCOMPARE(input.failed(), !failure.isEmpty());
    }

    void cpu_time_stops_data()
    {
        QTest::addColumn<Step::Kind>("kind"); // the call made again and again
        QTest::addColumn<quint64>("size"); // its argument
        QTest::addColumn<qint64>("over_ns"); // the CPU time beyond the bound, once the input is made
        QTest::addColumn<int>("refused_at"); // the call that is refused, from 1; 0: none of 1000

        // The clock is read once every due calls, so a preview already over its time is refused at
        // call number due.
        const int due = int(PreviewInput::calls_per_clock_read);
        // Reads from the buffer and the file, scans, seeks and charges all count as calls.
        QTest::newRow("need: refused when the clock is next read") << Step::need << quint64(1) << qint64(1) << due;
        // The first read fills the buffer, a call of its own.
        QTest::newRow("read") << Step::read << quint64(100) << qint64(1) << due - 1;
        // Each of the following kinds reads the clock on the same schedule as need.
        QTest::newRow("skip_read") << Step::skip_read << quint64(100) << qint64(1) << due;
        QTest::newRow("skip_unread") << Step::skip_unread << quint64(100) << qint64(1) << due;
        QTest::newRow("seek") << Step::seek << quint64(0) << qint64(1) << due;
        QTest::newRow("charge_work of a unit") << Step::charge_work << quint64(1) << qint64(1) << due;
        // About a millisecond of work reads the clock at once, and so does what adds up to it.
        QTest::newRow("charge_work of a millisecond's work: at once")
            << Step::charge_work << quint64(PreviewInput::work_per_clock_read) << qint64(1) << 1;
        // Two halves add up to the threshold, so the clock is read at the second call.
        QTest::newRow("charge_work of half of it: at the second")
            << Step::charge_work << quint64(PreviewInput::work_per_clock_read / 2) << qint64(1) << 2;
        // A CPU time equal to the bound is not beyond it, so none of the 1000 calls is refused.
        QTest::newRow("at the bound exactly, nothing is refused") << Step::need << quint64(1) << qint64(0) << 0;
        // The same holds when charges trigger every clock read.
        QTest::newRow("charges at the bound exactly")
            << Step::charge_work << quint64(PreviewInput::work_per_clock_read) << qint64(0) << 0;
    }

    // The input stops a preview whose thread has spent its CPU time, at the next call that reads
    // the clock, and stays stopped.
    void cpu_time_stops()
    {
        QFETCH(Step::Kind, kind);
        QFETCH(quint64, size);
        QFETCH(qint64, over_ns);
        QFETCH(int, refused_at);
        const QByteArray path = *files_ / "picture.png";
        make_file(path, QByteArray(200000, 'x'));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The clock's origin is not 0: only the time since the input was made counts.
        std::chrono::nanoseconds now = std::chrono::hours(5);
        // The clock captures now by reference, so advancing now below moves the input's clock.
        PreviewInput input(fd, 200000, path, [&now] { return now; });
        // An unlimited work budget makes CPU time the only thing that can refuse a charge.
        input.set_work_budget(~std::uint64_t(0));
        // Advanced after construction, so the 5-hour start is the input's origin and only the
        // added time counts.
        now += max_preview_cpu_time + std::chrono::nanoseconds(over_ns);

        int refused = 0;
        // The loop stops at the first refusal and records its call number.
        for (int call = 1; call <= 1000 && refused == 0; ++call) {
            bool result = true;
            switch (kind) {
            case Step::need:
                result = input.need(std::size_t(size));
                break;
            case Step::read: {
                char bytes[100];
                result = input.read(bytes, sizeof bytes) == sizeof bytes;
                break;
            }
            case Step::skip_read:
                result = input.skip_read(size);
                break;
            case Step::skip_unread:
                result = input.skip_unread(size);
                break;
            case Step::seek:
                result = input.seek(size);
                break;
            // Covers charge_work, the only other kind used in the data.
            default:
                result = input.charge_work(size);
                break;
            }
            if (!result)
                refused = call;
        }
        // Recorded after the refusal, to show the later calls read nothing more.
        const std::uint64_t bytes = input.bytes_read();
        const bool later_need = input.need(1);
        char byte = 0;
        const std::size_t later_read = input.read(&byte, 1);
        const bool later_charge = input.charge_work(1);
        ::close(fd);

        QCOMPARE(refused, refused_at);
        if (refused_at == 0) {
            QVERIFY(!input.failed());
            QCOMPARE(input.failure(), QString());
            return;
        }
        QVERIFY(input.failed());
        QCOMPARE(input.failure(), QStringLiteral("podgląd trwałby zbyt długo"));
        QVERIFY(!later_need);
        QCOMPARE(later_read, std::size_t(0));
        QVERIFY(!later_charge);
        QCOMPARE(input.bytes_read(), bytes);
    }

    // The input's own clock is the thread's CPU time: waiting costs nothing, working costs.
    void thread_cpu_time_is_the_default()
    {
        // The instrumented build multiplies the allowed CPU time, and the sleep and spin below
        // assume the plain bound.
        if (instrumented_slowdown != 1)
            QSKIP("the instrumented build allows fifty times the CPU time");
        const QByteArray path = *files_ / "picture.png";
        make_file(path, QByteArray(100, 'x'));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        PreviewInput input(fd, 100, path);

        // Sleeping past the bound spends wall time, not thread CPU time.
        std::this_thread::sleep_for(max_preview_cpu_time + std::chrono::milliseconds(100));
        bool waited = true;
        // calls_per_clock_read calls make sure the clock is read at least once.
        for (unsigned call = 0; call < PreviewInput::calls_per_clock_read; ++call)
            waited = input.need(1) && waited;
        const std::chrono::nanoseconds spin_start = PreviewInput::thread_cpu_time();
        volatile std::uint64_t spun = 0;
        // Burns slightly more than the bound in this thread's own CPU time.
        while (PreviewInput::thread_cpu_time() - spin_start <= max_preview_cpu_time)
            spun = spun + 1;
        bool worked = true;
        for (unsigned call = 0; call < PreviewInput::calls_per_clock_read; ++call)
            worked = input.need(1) && worked;
        ::close(fd);

        QVERIFY(waited);
        QVERIFY(!worked);
        QCOMPARE(input.failure(), QStringLiteral("podgląd trwałby zbyt długo"));
    }

    // A failed read is told in the program's words, with the path.
    void a_failed_read_names_the_file()
    {
        const QByteArray path = *files_ / "picture.png";
        make_file(path, QByteArray(100, 'x'));
        // A write-only descriptor makes the input's read fail with EBADF.
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        PreviewInput input(fd, 100, path);

        const bool got = input.need(1);
        ::close(fd);

        QVERIFY(!got);
        QCOMPARE(input.read_error(), EBADF);
        // The message carries the errno number and its text, then the path, decoded with
        // QFile::decodeName.
        QCOMPARE(input.failure(), QStringLiteral("[Errno 9] Bad file descriptor: '%1'").arg(QFile::decodeName(path)));
        // A failed read charges nothing.
        QCOMPARE(input.bytes_read(), std::uint64_t(0));
    }

private:
    // Replaced in init for each row.
    std::unique_ptr<FixtureDirectory> files_;
};

// A main function without a GUI application, since the test needs no windows.
QTEST_GUILESS_MAIN(TestPreviewInput)
#include "test_preview_input.moc"
