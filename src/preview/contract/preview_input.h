// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/thumbnail.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// The one way a preview reads its file, and the one account of what the preview costs. Every
// decoder reads through it (the PNG paths, libjpeg's source, Qt's reader), so the bytes read, the
// bytes passed over, the seeks and the decoding work of a preview are counted in one place and
// stopped at one budget, whichever library does the work.
//
// Bytes are read from the file's start whatever the descriptor's offset, and never beyond the size
// the file had when it was opened. Once a read fails or a budget is spent, the input stays failed:
// every later read gives nothing, and failure() says why.
//
// It also stops a preview whose thread has spent more than max_preview_cpu_time of CPU since the
// input was made, at the next read, skip or charge: a decoder that the units undercharge ends
// there all the same.
class PreviewInput
{
public:
    // The most bytes need() can make available at once.
    static constexpr std::size_t buffer_bytes = std::size_t(64) << 10;

    // The CPU time the preview's thread has used, on some fixed origin.
    using CpuClock = std::function<std::chrono::nanoseconds()>;
    // The calling thread's CPU clock (CLOCK_THREAD_CPUTIME_ID).
    static std::chrono::nanoseconds thread_cpu_time();
    // Reading that clock is a system call, a few hundred nanoseconds: it is read once in this
    // many reads, skips and charges, or as soon as this much work has been charged since it was
    // last read (about a millisecond of it), whichever comes first.
    static constexpr unsigned calls_per_clock_read = 64;
    static constexpr std::uint64_t work_per_clock_read = std::uint64_t(1) << 22;

    // The clock an input reads when it is handed none: thread_cpu_time() unless replaced. A test of
    // the other budgets, whose files sit at their edge by design, replaces it with one that stands
    // still: on a loaded machine the same work takes more CPU time, and this stop must not meet
    // such a file before the one the test checks. Set it before any preview starts.
    static void set_default_clock(CpuClock clock);

    // `fd` is an open regular file of `file_size` bytes, which the input neither moves nor closes;
    // `path` names it in failure texts. `clock` is read here and then as above (the default clock
    // when it is empty); tests hand in one they control.
    PreviewInput(int fd, std::uint64_t file_size, QByteArray path, CpuClock clock = CpuClock());
    ~PreviewInput();
    PreviewInput(const PreviewInput &) = delete;
    PreviewInput &operator=(const PreviewInput &) = delete;

    // A budget counts what was spent before it was set: setting one below that stops the next
    // read, skip or charge.
    void set_byte_budget(std::uint64_t bytes) { byte_budget_ = bytes; }
    void set_seek_budget(std::uint64_t seeks) { seek_budget_ = seeks; }
    void set_work_budget(std::uint64_t units) { work_budget_ = units; }

    // --- Reading, buffered. position() is the file offset of data().
    // Makes at least `size` bytes (at most buffer_bytes) available at data(); false at the end
    // of the file (failed() stays false) or on a failure, also when the bytes were buffered
    // before it.
    bool need(std::size_t size);
    const unsigned char *data() const { return buffer_.get() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    // Consumes `size` of the available bytes.
    void take(std::size_t size) { begin_ += size; }
    // Copies up to `size` bytes; how many, 0 at the end of the file or on a failure.
    std::size_t read(void *destination, std::size_t size);

    // Passes over `size` bytes that the format lets go unread (a chunk the preview does not use):
    // the buffered ones are dropped and the rest are not read, at the cost of one seek. Passing
    // over the end of the file is no failure: the next read meets the end.
    bool skip_unread(std::uint64_t size);
    // Passes over `size` bytes that the format does not let go unread (a gap a decoder must scan
    // through): they cost the byte budget as if they were read.
    bool skip_read(std::uint64_t size);
    // Moves to `offset`, for a reader that seeks. Going forward costs the bytes passed over;
    // coming back costs nothing now, but the bytes are charged again when read again.
    bool seek(std::uint64_t offset);

    // The path the failure texts name.
    const QByteArray &path() const { return path_; }

    std::uint64_t position() const { return buffer_offset_ + begin_; }
    std::uint64_t size() const { return file_size_; }
    bool at_end() const { return position() >= file_size_; }

    // --- Work. A decoder charges the samples it produces (every pass, every interlace pass,
    // every scan), weighted by what one costs it against an 8-bit sample of a streamed PNG, so
    // that one budget bounds every format in time. False once the budget is spent.
    bool charge_work(std::uint64_t units);
    // For a decoder that knows its work before it starts: refuses now, as charge_work() would
    // once the budget ran out, when `units` more would exceed it. Charges nothing.
    bool expect_work(std::uint64_t units);
    std::uint64_t work_done() const { return work_done_; }
    std::uint64_t work_budget() const { return work_budget_; }

    // --- Failure. A decoder that meets a limit of its own reports it here too, so that one
    // failure text comes out of every path.
    bool refuse(QString why);
    bool failed() const { return read_error_ != 0 || !refusal_.isEmpty(); }
    // The errno of a failed read, else 0.
    int read_error() const { return read_error_; }
    // Why a budget stopped the file, else empty.
    const QString &refusal() const { return refusal_; }
    // The failure as the preview shows it ("[Errno N] message: 'path'" for a failed read), or
    // empty.
    QString failure() const;

    // Bytes read from the file so far (re-reads included), for the benchmarks and the tests.
    std::uint64_t bytes_read() const { return bytes_read_; }
    std::uint64_t seeks_made() const { return seeks_made_; }

private:
    bool charge_bytes(std::uint64_t bytes);
    // Counts one call that may stand for `units` of work, and reads the clock when it is due:
    // false once the preview has spent its CPU time.
    bool within_cpu_time(std::uint64_t units = 0);
    // Consumes up to `size` of the buffered bytes; how many of `size` lie beyond them.
    std::uint64_t drop_buffered(std::uint64_t size);
    // Empties the buffer and moves `beyond` bytes on from the current position, at most to the
    // file's end.
    void move_past(std::uint64_t beyond);
    std::uint64_t left_in_file() const { return file_size_ - std::min(position(), file_size_); }

    int fd_;
    std::uint64_t file_size_;
    QByteArray path_;
    std::size_t buffer_capacity_;
    std::unique_ptr<unsigned char[]> buffer_;
    // The file offset of buffer_[0]; the buffer holds [begin_, end_) of what was read there.
    std::uint64_t buffer_offset_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // After a skip the next read is short: behind a skipped chunk often comes another.
    bool after_skip_ = false;

    // By default, the preview's bounds (thumbnail.h); a decoder that knows its format's worst
    // case may set a tighter budget.
    std::uint64_t byte_budget_ = max_read_bytes;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t seek_budget_ = max_seek_count;
    std::uint64_t seeks_made_ = 0;
    std::uint64_t work_budget_ = max_preview_work;
    std::uint64_t work_done_ = 0;
    int read_error_ = 0;
    QString refusal_;

    CpuClock clock_;
    std::chrono::nanoseconds cpu_start_;
    unsigned calls_since_clock_ = 0;
    std::uint64_t work_since_clock_ = 0;
};
