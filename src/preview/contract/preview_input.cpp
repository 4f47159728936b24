// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/contract/preview_input.h"

#include "base/failure_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include <unistd.h>

namespace {

// Behind a skipped chunk often comes another: reading a whole buffer there would cost more than
// the skip saved, so one page is read.
constexpr std::size_t read_after_skip = 4096;

PreviewInput::CpuClock &default_clock()
{
    static PreviewInput::CpuClock clock(&PreviewInput::thread_cpu_time);
    return clock;
}

} // namespace

void PreviewInput::set_default_clock(CpuClock clock)
{
    default_clock() = clock ? std::move(clock) : CpuClock(&PreviewInput::thread_cpu_time);
}

std::chrono::nanoseconds PreviewInput::thread_cpu_time()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

PreviewInput::PreviewInput(int fd, std::uint64_t file_size, QByteArray path, CpuClock clock)
    : fd_(fd)
    , file_size_(file_size)
    , path_(std::move(path))
    // No larger than the file, which is never read beyond the size it had here: a small file's
    // preview takes little memory. Left uninitialised: it is written before it is read, and
    // zero-filling it would cost every preview a pass over memory it then overwrites.
    , buffer_capacity_(std::size_t(std::min<std::uint64_t>(buffer_bytes, file_size)))
    , buffer_(new unsigned char[buffer_capacity_])
    , clock_(clock ? std::move(clock) : default_clock())
    , cpu_start_(clock_())
{
}

PreviewInput::~PreviewInput() = default;

bool PreviewInput::charge_bytes(std::uint64_t bytes)
{
    if (bytes_read_ > byte_budget_ || bytes > byte_budget_ - bytes_read_)
        return refuse(QStringLiteral("plik zawiera o wiele więcej danych, niż wymaga jego obraz"));
    bytes_read_ += bytes;
    return true;
}

bool PreviewInput::within_cpu_time(std::uint64_t units)
{
    work_since_clock_ += units;
    if (++calls_since_clock_ < calls_per_clock_read && work_since_clock_ < work_per_clock_read)
        return true;
    calls_since_clock_ = 0;
    work_since_clock_ = 0;
    if (clock_() - cpu_start_ <= max_preview_cpu_time)
        return true;
    return refuse(QStringLiteral("podgląd trwałby zbyt długo"));
}

bool PreviewInput::need(std::size_t size)
{
    if (failed() || !within_cpu_time())
        return false;
    if (available() >= size)
        return true;
    if (size > buffer_capacity_)
        return false;
    std::memmove(buffer_.get(), data(), available());
    buffer_offset_ += begin_;
    end_ -= begin_;
    begin_ = 0;
    while (end_ < size) {
        const std::uint64_t file_offset = buffer_offset_ + end_;
        if (file_offset >= file_size_)
            return false;
        std::size_t wanted = buffer_capacity_ - end_;
        if (after_skip_)
            wanted = std::min(wanted, std::max(read_after_skip, size - end_));
        wanted = std::size_t(std::min<std::uint64_t>(wanted, file_size_ - file_offset));
        if (!charge_bytes(wanted))
            return false;
        ssize_t got;
        do
            got = ::pread(fd_, buffer_.get() + end_, wanted, off_t(file_offset));
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            read_error_ = errno;
            bytes_read_ -= wanted;
            return false;
        }
        // A file that shrank since it was opened ends here; the charge for what did not come
        // is given back.
        bytes_read_ -= wanted - std::size_t(got);
        if (got == 0) {
            file_size_ = file_offset;
            return false;
        }
        after_skip_ = false;
        end_ += std::size_t(got);
    }
    return true;
}

std::size_t PreviewInput::read(void *destination, std::size_t size)
{
    if (failed() || !within_cpu_time())
        return 0;
    auto *out = static_cast<unsigned char *>(destination);
    std::size_t copied = 0;
    while (copied < size) {
        if (available() == 0 && !need(1))
            break;
        const std::size_t taken = std::min(size - copied, available());
        std::memcpy(out + copied, data(), taken);
        take(taken);
        copied += taken;
    }
    return copied;
}

std::uint64_t PreviewInput::drop_buffered(std::uint64_t size)
{
    const std::size_t dropped = std::size_t(std::min<std::uint64_t>(available(), size));
    take(dropped);
    return size - dropped;
}

void PreviewInput::move_past(std::uint64_t beyond)
{
    buffer_offset_ = position() + std::min(beyond, left_in_file());
    begin_ = end_ = 0;
}

bool PreviewInput::skip_unread(std::uint64_t size)
{
    if (failed() || !within_cpu_time())
        return false;
    const std::uint64_t beyond = drop_buffered(size);
    if (beyond == 0)
        return true;
    if (seeks_made_ >= seek_budget_)
        return refuse(QStringLiteral("plik zawiera zbyt wiele fragmentów poza samym obrazem"));
    ++seeks_made_;
    move_past(beyond);
    after_skip_ = true;
    return true;
}

bool PreviewInput::skip_read(std::uint64_t size)
{
    if (failed() || !within_cpu_time())
        return false;
    const std::uint64_t beyond = drop_buffered(size);
    if (beyond == 0)
        return true;
    // Only what the file holds costs anything: beyond its end there is nothing to scan.
    if (!charge_bytes(std::min(beyond, left_in_file())))
        return false;
    move_past(beyond);
    return true;
}

bool PreviewInput::seek(std::uint64_t offset)
{
    if (failed() || !within_cpu_time())
        return false;
    // Within the buffer, either way, the bytes were paid for when they were read.
    if (offset >= buffer_offset_ && offset <= buffer_offset_ + end_) {
        begin_ = std::size_t(offset - buffer_offset_);
        return true;
    }
    if (offset > position())
        return skip_read(offset - position());
    buffer_offset_ = offset;
    begin_ = end_ = 0;
    return true;
}

bool PreviewInput::expect_work(std::uint64_t units)
{
    if (failed())
        return false;
    if (work_done_ > work_budget_ || units > work_budget_ - work_done_)
        return refuse(QStringLiteral("wczytanie obrazu trwałoby za długo"));
    return true;
}

bool PreviewInput::charge_work(std::uint64_t units)
{
    if (!expect_work(units) || !within_cpu_time(units))
        return false;
    work_done_ += units;
    return true;
}

bool PreviewInput::refuse(QString why)
{
    if (refusal_.isEmpty())
        refusal_ = std::move(why);
    return false;
}

QString PreviewInput::failure() const
{
    if (read_error_ != 0)
        return failure_text(read_error_, path_);
    return refusal_;
}
