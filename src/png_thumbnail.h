// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

// A thumbnail, or why there is none: exactly one of the two is set.
struct Thumbnail
{
    QImage image;
    QString failure;
};

// Images with more pixels than this are refused from their header, before anything is
// allocated. At this size a full decode takes about two seconds on a common desktop.
inline constexpr std::uint64_t max_pixel_count = std::uint64_t(1) << 27;

// A row is decoded whole, so the width alone bounds the memory of a streamed decode.
inline constexpr std::uint32_t max_image_width = std::uint32_t(1) << 18;

// Every row costs the decoder a fixed amount of work however narrow it is: this many rows take
// about a second on a common desktop.
inline constexpr std::uint32_t max_image_height = std::uint32_t(1) << 23;

// Inflating, unfiltering and resampling cost a few nanoseconds per byte of the decoded rows
// (their filter bytes included): this many take about a second.
inline constexpr std::uint64_t max_decoded_bytes = std::uint64_t(1) << 29;

// The compressed image data (IDAT) a file may hold for `raw_bytes` of filtered rows: fixed
// Huffman codes spend at most 9 bits on a byte, and the stream and block headers take a few
// bytes more. A file with more is refused.
inline constexpr std::uint64_t max_image_data_bytes(std::uint64_t raw_bytes)
{
    return raw_bytes + raw_bytes / 8 + (std::uint64_t(64) << 10);
}

// Every chunk costs a fixed amount of work, even one that is skipped unread; a file of more
// chunks is refused. Encoders write image data in chunks of 8 KiB or more, so no real image
// comes near this.
inline constexpr std::uint64_t max_chunk_count = std::uint64_t(1) << 20;

// A chunk skipped beyond what is buffered costs a seek and a read, some microseconds; a file that
// needs more of them is refused. Real images have a few large chunks besides their image data.
inline constexpr std::uint64_t max_seek_count = 4096;

// An interlaced image that is filtered must be decoded whole before it can be shrunk; this is
// the most memory its decoded pixels may take.
inline constexpr std::uint64_t max_interlaced_bytes = std::uint64_t(128) << 20;

// Reads the PNG image at `path` (recognised by its content) and shrinks it to fit the thumbnail
// box of 250 × 250 logical pixels on a screen of the given device pixel ratio: the image has up
// to 250 × `scale` device pixels (never more than its own), and its device pixel ratio gives it
// the size thumbnail_size() says in logical pixels. Rows are decoded and resampled
// one at a time, so memory does not grow with the image's height. A failed file-system call
// gives "[Errno N] message: 'path'", a file that cannot be decoded the decoder's description.
// Only a regular file (or a link to one) is opened; anything else, and any image beyond the
// bounds above, gives a failure, and so does running out of memory: nothing is thrown.
Thumbnail png_thumbnail(const QByteArray &path, double scale = 1.0);

class RegularFile;
// The same for the file at `path` that is already open; its failure is the thumbnail's when it
// could not be opened. The file is read from its start, whatever its offset.
Thumbnail png_thumbnail(const RegularFile &file, const QByteArray &path, double scale = 1.0);
