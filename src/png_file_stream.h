// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <spng.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <sys/types.h>

// Feeds libspng from an open file through a small buffer, and keeps the errno of a failed read,
// which the decoder itself would only report as an I/O error.
//
// It walks the chunk layout itself, so that the work a file can cause is bounded by what the
// preview needs, not by the file: the ancillary chunks the preview does not use (all but the
// transparency) are skipped unread, since a sparse file may hold gigabytes of them in a few
// kilobytes; chunks are counted; compressed image data is bounded; and nothing is read beyond
// the size the file had when it was opened. Written by hand: libspng reads every byte of every
// chunk it is given, and has no hook to skip one.
class PngFileStream
{
public:
    PngFileStream(int fd, std::uint64_t file_size, std::uint64_t max_chunks, std::uint64_t max_seeks);

    // True when the file starts with `bytes`; they stay in the buffer for the decoder. A read
    // error leaves read_error() set.
    bool starts_with(const unsigned char *bytes, std::size_t size);

    // The compressed image data (IDAT) that may follow: a file with more is refused.
    void limit_image_data(std::uint64_t bytes) { image_data_left_ = bytes; }

    // The errno of a failed read or seek, else 0.
    int read_error() const { return read_error_; }
    // Why the stream stopped a file it could still read, else empty.
    const QString &refusal() const { return refusal_; }

    // Why a file of more than `max_chunks` chunks is refused.
    static QString too_many_chunks(std::uint64_t max_chunks);

    // libspng's read callback; `user` is the stream.
    static int read(spng_ctx *, void *user, void *destination, std::size_t length);

private:
    ssize_t read_some(void *destination, std::size_t size);
    bool fill(std::size_t size);
    int next_chunk();
    int skip(std::uint64_t size);
    int refuse(QString why);
    int end_or_error() const { return read_error_ != 0 ? SPNG_IO_ERROR : SPNG_IO_EOF; }

    int fd_;
    int read_error_ = 0;
    QString refusal_;
    std::uint64_t file_left_;
    std::uint64_t chunks_left_;
    std::uint64_t max_chunks_;
    std::uint64_t seeks_left_;
    std::uint64_t max_seeks_;
    std::uint64_t image_data_left_ = std::numeric_limits<std::uint64_t>::max();
    // Bytes still to hand over before the next chunk begins: the signature comes first.
    std::uint64_t region_left_ = 8;
    bool after_skip_ = false;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::array<unsigned char, 64 * 1024> buffer_;
};
