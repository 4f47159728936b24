// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>

// What every decoder of the preview promises: a thumbnail or the reason there is none, and the
// bounds on the work and the memory any file may cost. The window waits for a preview, so these
// hold whatever the format and whichever library decodes it.

// The decoder that made a thumbnail. The window does not use it; it lets a benchmark count how
// often each decoder serves real files.
enum class ThumbnailPath : std::uint8_t { none, png_fast, jpeg, qt };

// A thumbnail, or why there is none: exactly one of the image and the failure is set.
struct Thumbnail
{
    QImage image;
    QString failure;
    // The decoder that made the image; none when there is no image.
    ThumbnailPath path = ThumbnailPath::none;
    // For a JPEG, N of the 1/N scale the inverse DCT decoded it at (1, 2, 4 or 8); else 0.
    unsigned int jpeg_scale = 0;
};

// Images with more pixels than this are refused from their header, before anything is
// allocated.
inline constexpr std::uint64_t max_pixel_count = std::uint64_t(1) << 27;

// A row is decoded whole, so the width alone bounds the memory of a streamed decode, and of the
// resampler's sums across a row.
inline constexpr std::uint32_t max_image_width = std::uint32_t(1) << 18;

// Every row costs a decoder a fixed amount of work however narrow it is: this many rows take
// about a second on a common desktop.
inline constexpr std::uint32_t max_image_height = std::uint32_t(1) << 23;

// Inflating, unfiltering and resampling cost a few nanoseconds per byte of the decoded rows
// (their filter bytes included): this many take about a second.
inline constexpr std::uint64_t max_decoded_bytes = std::uint64_t(1) << 29;

// A picture that must be decoded whole before it can be shrunk (an interlaced PNG, a progressive
// JPEG's coefficients, a frame Qt decodes in one go) may grow the program's memory by at most
// this much, all told.
inline constexpr std::uint64_t max_whole_decode_bytes = std::uint64_t(128) << 20;

// Of that, what the decoder keeps beside the whole picture: its library's own state and rows
// (libwebp's are the largest, about 11 MiB beside a 5792^2 frame) and the resampler's rows. The
// picture's buffer may take the rest.
inline constexpr std::uint64_t whole_decode_reserve_bytes = std::uint64_t(16) << 20;
inline constexpr std::uint64_t max_whole_decode_buffer_bytes = max_whole_decode_bytes - whole_decode_reserve_bytes;

// The decoding work a preview may do, whatever decodes it: about a second of CPU on a common
// desktop. Its unit is a quarter of what the fast PNG reader spends on one 8-bit sample
// (inflating, unfiltering and resampling it), about a quarter of a nanosecond; each decoder
// charges what it does in this unit, weighted by what it was measured to cost.
inline constexpr std::uint64_t max_preview_work = std::uint64_t(1) << 32;

// Built with AddressSanitizer or without the optimiser (the tests' sanitizer and fuzzing builds),
// the same code runs some twenty to forty times slower: the CPU-time backstop below allows fifty
// times more there, so that it stops no file that it would let through in the program.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr int instrumented_slowdown = 50;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr int instrumented_slowdown = 50;
#else
inline constexpr int instrumented_slowdown = 1;
#endif
#else
inline constexpr int instrumented_slowdown = 1;
#endif

// The CPU time a preview's thread may spend, whatever the file and the processor: a backstop for
// what the work units miss, since they were weighed on one processor and a hostile file finds the
// operations they undercharge. An ordinary preview takes a small part of it. The clock is read
// about once a millisecond of work, and stopping takes a few more: 950 ms ends every preview
// within a second.
inline constexpr std::chrono::nanoseconds max_preview_cpu_time = std::chrono::milliseconds(950) * instrumented_slowdown;

// The file's bytes a preview may read, or pass over as if it read them (a gap a decoder must scan
// through), where its decoder knows no tighter bound for its format (as a JPEG's header and
// blocks give).
inline constexpr std::uint64_t max_read_bytes = std::uint64_t(1) << 30;

// What a decoder reads of a file before its image data (a JPEG's tables, its frame and its first
// scan's header) is small, since the segments it does not use go unread: more than this many bytes
// before the image data is filler, and the file is refused.
inline constexpr std::uint64_t max_header_bytes = std::uint64_t(1) << 20;

// Passing over unread bytes beyond the read buffer (a chunk or a segment the preview does not use)
// costs a seek and a read elsewhere, some microseconds: one walk through a file's layout may make
// this many, and a file that needs more is refused. Real images have a few large chunks besides
// their image data. A PNG the fast reader declines is walked twice, once by each decoder.
inline constexpr std::uint64_t max_seek_count = 4096;

// The entropy-coded data of one block of one component of a JPEG, in all its scans, takes at most
// a few hundred bytes even at the longest codes with every 0xFF byte stuffed: a file that holds
// more than this many bytes a block beyond its header is filler, and is refused.
inline constexpr std::uint64_t max_jpeg_block_bytes = 1024;

// Every PNG chunk costs a fixed amount of work, even one that is skipped unread; a file of more
// chunks is refused. Encoders write image data in chunks of 8 KiB or more, so no real image
// comes near this.
inline constexpr std::uint64_t max_chunk_count = std::uint64_t(1) << 20;

// The compressed image data (IDAT) a PNG may hold for `raw_bytes` of filtered rows: fixed
// Huffman codes spend at most 9 bits on a byte, and the stream and block headers take a few
// bytes more. A file with more is refused.
inline constexpr std::uint64_t max_image_data_bytes(std::uint64_t raw_bytes)
{
    return raw_bytes + raw_bytes / 8 + (std::uint64_t(64) << 10);
}

// What libspng may hold of the chunks it keeps (text, ICC profile, EXIF): one chunk, and all of
// them. A hostile file may declare a chunk of a gigabyte, and a compressed text chunk may inflate
// without end.
inline constexpr std::size_t max_chunk_bytes = std::size_t(4) << 20;
inline constexpr std::size_t max_kept_chunk_bytes = std::size_t(8) << 20;

// Why an image of this size is refused from its header ("obraz 30000 × 30000 pikseli jest za duży
// do podglądu"), or an empty text when it may be decoded: more than max_pixel_count pixels, then
// wider than max_image_width, then taller than max_image_height.
QString image_size_failure(QSize image);

// Why a whole decode of `bytes` for an image of this size is refused (more than
// max_whole_decode_buffer_bytes), or an empty text when it fits. `kind` names the decode where that
// helps, in Polish with its trailing space ("progresywny ", "z przeplotem "): it stands after
// "obraz ", before the size.
QString whole_decode_failure(QSize image, std::uint64_t bytes, const QString &kind = QString());
