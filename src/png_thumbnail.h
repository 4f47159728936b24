// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "thumbnail.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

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

// The two ways png_thumbnail() decodes a file, for the tests that hold them to one verdict: the
// fast reader alone (nothing where it declines), and libspng alone, as the program runs it where
// the fast reader declines.
std::optional<Thumbnail> png_fast_thumbnail(const RegularFile &file, const QByteArray &path, double scale = 1.0);
Thumbnail png_fallback_thumbnail(const RegularFile &file, const QByteArray &path, double scale = 1.0);
