// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "png_file_stream.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Behind a skipped chunk often comes another: reading a whole buffer there would cost more than
// the skip saved, so one page is read.
constexpr std::size_t read_after_skip = 4096;

std::uint64_t big_endian_32(const unsigned char *bytes)
{
    return std::uint64_t(bytes[0]) << 24 | std::uint64_t(bytes[1]) << 16 | std::uint64_t(bytes[2]) << 8 | bytes[3];
}

} // namespace

PngFileStream::PngFileStream(int fd, std::uint64_t file_size, std::uint64_t max_chunks, std::uint64_t max_seeks)
    : fd_(fd)
    , file_left_(file_size)
    , chunks_left_(max_chunks)
    , max_chunks_(max_chunks)
    , seeks_left_(max_seeks)
    , max_seeks_(max_seeks)
{
}

// Reads up to `size` bytes; 0 at the end of the file, -1 on a failed read.
ssize_t PngFileStream::read_some(void *destination, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd_, destination, size);
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            read_error_ = errno;
            return -1;
        }
    }
}

// Makes at least `size` bytes available from begin_; false at the end of the file or on a
// failed read.
bool PngFileStream::fill(std::size_t size)
{
    if (end_ - begin_ >= size)
        return true;
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < size) {
        const std::size_t room = buffer_.size() - end_;
        const std::uint64_t wanted = std::min<std::uint64_t>(after_skip_ ? std::min(read_after_skip, room) : room, file_left_);
        if (wanted == 0)
            return false;
        const ssize_t got = read_some(buffer_.data() + end_, std::size_t(wanted));
        if (got <= 0)
            return false;
        after_skip_ = false;
        end_ += std::size_t(got);
        file_left_ -= std::uint64_t(got);
    }
    return true;
}

bool PngFileStream::starts_with(const unsigned char *bytes, std::size_t size)
{
    return fill(size) && std::memcmp(buffer_.data() + begin_, bytes, size) == 0;
}

QString PngFileStream::too_many_chunks(std::uint64_t max_chunks)
{
    return QStringLiteral("more than %1 chunks").arg(max_chunks);
}

int PngFileStream::refuse(QString why)
{
    refusal_ = std::move(why);
    return SPNG_IO_ERROR;
}

// Reads the next chunk's length and type: skips the chunk when the preview does not use it, else
// hands it over whole. 0, or the decoder's I/O error code.
int PngFileStream::next_chunk()
{
    if (!fill(8))
        return end_or_error();
    if (chunks_left_ == 0)
        return refuse(too_many_chunks(max_chunks_));
    --chunks_left_;
    const unsigned char *header = buffer_.data() + begin_;
    const std::uint64_t length = big_endian_32(header);
    const unsigned char *type = header + 4;
    const std::uint64_t size = 8 + length + 4;
    // Ancillary chunks (a lower-case first letter) may be left out; of them only the
    // transparency changes the pixels. A malformed type is left for the decoder to refuse.
    const bool letters = std::all_of(type, type + 4, [](unsigned char c) { return std::isalpha(c) != 0; });
    if (letters && (type[0] & 0x20) != 0 && std::memcmp(type, "tRNS", 4) != 0)
        return skip(size);
    if (std::memcmp(type, "IDAT", 4) == 0) {
        if (length > image_data_left_)
            return refuse(QStringLiteral("more compressed image data than the image can hold"));
        image_data_left_ -= length;
    }
    region_left_ = size;
    return 0;
}

int PngFileStream::skip(std::uint64_t size)
{
    const std::size_t buffered = end_ - begin_;
    if (size <= buffered) {
        begin_ += std::size_t(size);
        return 0;
    }
    const std::uint64_t beyond = size - buffered;
    begin_ = end_ = 0;
    if (beyond >= file_left_) {
        file_left_ = 0;
        return 0;
    }
    if (seeks_left_ == 0)
        return refuse(QStringLiteral("more than %1 chunks to skip beyond the read buffer").arg(max_seeks_));
    --seeks_left_;
    if (::lseek(fd_, off_t(beyond), SEEK_CUR) < 0) {
        read_error_ = errno;
        return SPNG_IO_ERROR;
    }
    file_left_ -= beyond;
    after_skip_ = true;
    return 0;
}

int PngFileStream::read(spng_ctx *, void *user, void *destination, std::size_t length)
{
    auto &stream = *static_cast<PngFileStream *>(user);
    auto *out = static_cast<unsigned char *>(destination);
    while (length > 0) {
        if (stream.region_left_ == 0) {
            if (const int error = stream.next_chunk(); error != 0)
                return error;
            continue;
        }
        if (!stream.fill(1))
            return stream.end_or_error();
        const std::size_t taken
            = std::size_t(std::min<std::uint64_t>({length, stream.end_ - stream.begin_, stream.region_left_}));
        std::memcpy(out, stream.buffer_.data() + stream.begin_, taken);
        stream.begin_ += taken;
        stream.region_left_ -= taken;
        out += taken;
        length -= taken;
    }
    return 0;
}
