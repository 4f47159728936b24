// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Times the way from a PNG file name to a displayable thumbnail against the decode floor: libpng
// reading every row of the same file into one row buffer and keeping nothing. Prints both side
// by side with their ratio, and the peak memory the thumbnail took, measured in a child process.
// Then the worst cases: the slowest input of each family that the preview still accepts, and the
// time it takes to refuse the ones beyond its bounds, against the two seconds the window may
// freeze at most. `--benchmark_filter=worst` runs those alone.

#include "child_peak_memory.h"
#include "gif_fixtures.h"
#include "hand_made_deflate.h"
#include "jpeg_fixtures.h"
#include "libpng_floor.h"
#include "median_table.h"
#include "photo_like_image.h"
#include "png_fixtures.h"
#include "preview/contract/preview_input.h"
#include "preview/contract/thumbnail.h"
#include "preview/image_thumbnail.h"
#include "preview/png/png_thumbnail.h"
#include "test_files.h"
#include "webp_fixtures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>


namespace {

// One PNG layout of the ordinary set: where main() wrote it, and the tRNS chunk and the program's
// chunks that set it apart from a plain file of the same size. main() fills `path` before anything
// reads it.
struct TestImage
{
    std::string name;
    int width;
    int height;
    // Compared with libpng's PNG_COLOR_TYPE_* constants in write_image() and main().
    int colour_type; // libpng's
    // Bits per sample: 4, 8 or 16 in the ordinary set. Below 8, several samples share one byte.
    int bit_depth;
    bool interlaced;
    QByteArray path;
    bool transparency = false; // a tRNS chunk: a transparent colour, or palette alphas
    // Empty for none. A name that add_chunks_of() does not know makes main() stop with an error.
    std::string chunks = {};   // which chunks the program that wrote it adds (add_chunks_of)
};

// A tRNS chunk: the transparent colour `key` (red, green and blue; red for grey) and the alphas
// of the first `entries` palette entries, rising by `step`.
spng_trns transparency_chunk(std::array<std::uint16_t, 3> key, std::uint32_t entries, int step)
{
    // The value-initialised chunk leaves unused palette alphas at zero. Grey and red share key[0],
    // so one key serves both grey and truecolour images.
    spng_trns transparency{};
    transparency.gray = key[0];
    transparency.red = key[0];
    transparency.green = key[1];
    transparency.blue = key[2];
    transparency.n_type3_entries = entries;
    // With 16 entries rising by 16, the alphas are 0, 16, …, 240. With 256 entries rising by 1,
    // each entry's alpha is its own index. The byte cast wraps any product above 255.
    for (std::uint32_t i = 0; i < entries; ++i)
        transparency.type3_alpha[i] = std::uint8_t(i * std::uint32_t(step));
    return transparency;
}

// Writes `image` (photo-like RGB(A) 8-bit) in the requested PNG layout.
bool write_image(const TestImage &target, const QImage &image)
{
    // The 256-colour palette matches the 3-3-2 indices built below, so an index maps back to the
    // colour it came from, minus the dropped low bits.
    QByteArray palette;
    if (target.colour_type == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < 256; ++i)
            palette.append(char(i & 0xe0)).append(char((i << 3) & 0xe0)).append(char((i << 6) & 0xc0));

    // The source's pixel stride follows its own format, while `channels` follows the target
    // layout.
    const int source_channels = image.format() == QImage::Format_RGBA8888 ? 4 : 3;
    const int channels = target.colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : target.colour_type == PNG_COLOR_TYPE_RGB ? 3
                         : target.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Packed depths round up to whole bytes: 3000 grey pixels at 4 bits take (3000 × 1 × 4 + 7) /
    // 8 = 1500 bytes.
    const size_t row_bytes = (size_t(target.width) * size_t(channels) * size_t(target.bit_depth) + 7) / 8;
    // Zero-filled, because the packed branch below ORs bits into bytes that must start at 0.
    std::vector<png_byte> rows(row_bytes * size_t(target.height), 0);
    for (int y = 0; y < target.height; ++y) {
        const uchar *in = image.constScanLine(y);
        png_byte *out = rows.data() + size_t(y) * row_bytes;
        for (int x = 0; x < target.width; ++x) {
            const uchar *pixel = in + x * source_channels;
            if (target.colour_type == PNG_COLOR_TYPE_PALETTE) {
                // Keeps the top three bits of red, the top three of green and the top two of blue,
                // which is the index the palette above was built from.
                out[x] = png_byte((pixel[0] & 0xe0) | ((pixel[1] & 0xe0) >> 3) | (pixel[2] >> 6));
            } else if (target.bit_depth < 8) {
                // Packed grey takes the top bits of green, most significant pixel first. At 4
                // bits, x = 3 is bit 12: byte 1, shifted by 8 − 4 − 4 = 0 into its low half.
                const int bit = x * target.bit_depth;
                out[bit / 8] = png_byte(out[bit / 8] | (pixel[1] >> (8 - target.bit_depth)) << (8 - target.bit_depth - bit % 8));
            } else if (target.bit_depth == 16) {
                // Each 16-bit sample is the 8-bit value widened by ×257, plus a low byte that
                // varies with position and channel. The low bytes therefore do not repeat the high
                // ones, and deflate has real work.
                auto *wide = reinterpret_cast<std::uint16_t *>(out) + x * channels;
                for (int c = 0; c < channels; ++c)
                    wide[c] = std::uint16_t(pixel[c] * 257 + ((x * 7 + y * 13 + c) & 0xff));
            } else {
                // 8-bit layouts copy the first `channels` bytes of each source pixel unchanged.
                for (int c = 0; c < channels; ++c)
                    out[x * channels + c] = pixel[c];
            }
        }
    }
    // Built from the target's size, colour type, depth and interlacing. write_png() receives the
    // rows in this same layout.
    const spng_ihdr header = png_header(QSize(target.width, target.height), std::uint8_t(target.colour_type),
                                        std::uint8_t(target.bit_depth), target.interlaced);
    // A transparent colour that the photo has in places, or the first palette entries see-through.
    const spng_trns transparency = transparency_chunk({0x80, 0x80, 0x80}, 16, 16);
    // The tRNS chunk is written only for layouts that ask for it; otherwise the null pointer
    // leaves it out.
    return write_png(target.path, header, rows, palette, target.transparency ? &transparency : nullptr);
}

// Rows of bytes that deflate cannot shrink much, so that inflating them is real work.
void noisy_row(std::uint32_t y, unsigned char *row, std::size_t size)
{
    // Each row's generator is seeded from its own index. Rows differ from one another, every run
    // rebuilds the same bytes, and any row can be made on its own, as the row callbacks of
    // write_png_rows() require.
    std::uint32_t state = y * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // Only the top byte of each step's state goes into the row.
        row[i] = (unsigned char)(state >> 24);
    }
}

// One hand-made PNG input for the worst-case table: its row label, a description of its contents,
// and where it was written.
struct WorstCase
{
    // Also the benchmark's name after "worst/" and the key into the outcome map, so each family
    // must be unique.
    std::string family;
    std::string input;
    QByteArray path;
};

// A layout at the bound that limits it, filled with noise so that inflating it is real work.
struct BoundLayout
{
    // Printed after "bound: ", and that text names the case's benchmark, so it must differ between
    // entries.
    std::string family;
    std::string input;
    int width;
    int height;
    // libspng's colour type numbers, which packed_row_bytes() also uses as an index.
    std::uint8_t colour_type;
    std::uint8_t depth;
    bool interlaced;
    // Whether write_bound_layout() adds its tRNS chunk.
    bool transparency;
};

// The side of the largest square of max_pixel_count pixels or fewer whose 8-bit RGBA rows stay
// within max_decoded_bytes, and of the largest 16-bit RGB one.
constexpr int most_pixels_side = 11584;
// Decoded rows count one filter byte each, as in wide_height below. 8-bit RGBA at 11584 takes
// 11584 × (4 × 11584 + 1) = 536,767,808 bytes; 16-bit RGB at 9459 takes 9459 × (6 × 9459 + 1) =
// 536,845,545.
constexpr int most_rgb16_side = 9459;

// Each entry becomes one "bound: " worst case, written in this order after the fixed cases. The
// input text is only a label for the table.
const std::vector<BoundLayout> bound_layouts = {
    {"8-bit RGBA", "11584^2, most pixels and bytes", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, false},
    {"8-bit RGB, libspng", "11584^2, a suggested palette", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, false},
    {"8-bit RGB + tRNS", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, true},
    {"8-bit grey + tRNS", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_GRAYSCALE, 8, false, true},
    {"16-bit RGBA", "8192 x 8191, most bytes", 8192, 8191, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false, false},
    {"16-bit RGB + tRNS", "9459^2, most bytes", most_rgb16_side, most_rgb16_side, SPNG_COLOR_TYPE_TRUECOLOR, 16, false, true},
    {"16-bit grey", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_GRAYSCALE, 16, false, false},
    {"palette", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_INDEXED, 8, false, false},
    {"palette + tRNS", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_INDEXED, 8, false, true},
    {"1-bit grey", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_GRAYSCALE, 1, false, false},
    {"4-bit grey", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_GRAYSCALE, 4, false, false},
    {"Adam7 8-bit RGB", "6256^2, whole-decode bound", 6256, 6256, SPNG_COLOR_TYPE_TRUECOLOR, 8, true, false},
    {"Adam7 16-bit RGBA", "3831^2, whole-decode bound", 3831, 3831, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, true, false},
    {"Adam7 grey + tRNS", "7662^2, whole-decode bound", 7662, 7662, SPNG_COLOR_TYPE_GRAYSCALE, 8, true, true},
    {"Adam7 palette", "11584^2, most pixels", most_pixels_side, most_pixels_side, SPNG_COLOR_TYPE_INDEXED, 8, true, false},
};

// The packed bytes of one row of `layout`.
std::size_t packed_row_bytes(const BoundLayout &layout)
{
    // Channels indexed by PNG colour type. The zeros at 1 and 5 belong to no colour type, and no
    // layout uses them.
    const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    // Packed depths round up: 1-bit grey at 11584 takes (11584 + 7) / 8 = 1449 bytes, and 4-bit
    // grey takes (46336 + 7) / 8 = 5792.
    return (std::size_t(layout.width) * std::size_t(channels[layout.colour_type]) * layout.depth + 7) / 8;
}

// The callback produces rows one at a time, so even the largest layout never needs its whole image
// in memory here.
bool write_bound_layout(const BoundLayout &layout, const QByteArray &path)
{
    // Stays empty for truecolour and grey layouts that carry no palette.
    QByteArray palette;
    // A suggested palette sends a truecolour image to libspng.
    if (layout.colour_type == SPNG_COLOR_TYPE_INDEXED || layout.family.ends_with("libspng"))
        for (int i = 0; i < 256; ++i)
            palette.append(char(i)).append(char(255 - i)).append(char(i * 7));
    // One chunk serves every layout: its key applies to truecolour and grey images, and its 256
    // alphas, each equal to its index, apply to palette images. Only layouts with `transparency`
    // set receive it.
    const spng_trns transparency = transparency_chunk({0x12, 0x34, 0x56}, 256, 1);
    const std::size_t row_bytes = packed_row_bytes(layout);
    return write_png_rows(path, png_header(QSize(layout.width, layout.height), layout.colour_type, layout.depth, layout.interlaced),
                          [row_bytes](std::uint32_t y, unsigned char *row) { noisy_row(y, row, row_bytes); }, palette,
                          layout.transparency ? &transparency : nullptr);
}

// The compressed image data of a PNG file: its IDAT chunks' data, joined.
QByteArray image_data_of(const QByteArray &path)
{
    // Walks the chunks from offset 8, just past the signature. Each chunk spends 12 bytes on its
    // length, type and CRC around its data.
    const QByteArray bytes = read_file(path);
    QByteArray data;
    for (qsizetype at = 8; at + 12 <= bytes.size();) {
        // The length is read big-endian and unsigned, then widened to step over the chunk.
        const std::uint32_t length = std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16
                                     | std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
        if (bytes.mid(at + 4, 4) == "IDAT")
            data += bytes.mid(at + 8, length);
        // The loop ends once fewer than 12 bytes remain, which a final empty IEND leaves behind.
        at += 12 + qsizetype(length);
    }
    return data;
}

// Builds IHDR's 13 data bytes by hand, for files assembled chunk by chunk: width and height
// big-endian, then depth and colour type.
QByteArray header_bytes(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth)
{
    QByteArray data;
    append_big_endian(data, width);
    append_big_endian(data, height);
    // The three trailing zeros are the compression, filter and interlace methods, so the image is
    // not interlaced.
    data.append(char(depth)).append(char(colour_type)).append(3, '\0');
    return data;
}

// Declared here because the flood cases below write through it before its definition further down.
bool write_bytes(const QByteArray &path, const QByteArray &bytes);

// An 8-bit grey PNG of `size`, black, whose image data is one fixed block: a literal 0 and then
// copies of `copy_length` (3, the shortest, or 258, the longest) at distance 1, in IDAT chunks of
// `chunk_bytes`. Returns the number of copies, 0 when the file could not be written.
std::uint64_t write_copy_flood(const QByteArray &path, QSize size, int copy_length, qsizetype chunk_bytes)
{
    // Each row adds one filter byte. For 2048 × 2048, raw = 2049 × 2048 = 4,196,352 bytes, all of
    // them zero, since filter 0 and black pixels are both zero.
    const std::uint64_t raw = std::uint64_t(size.width() + 1) * std::uint64_t(size.height());
    DeflateBits bits;
    // Deflate packs bits least significant first; these three mark the only block.
    bits.put(3, 3); // final, fixed codes
    bits.put_code(0x30, 8); // literal 0
    // The first literal gives the copies something to repeat; every copy at distance 1 then
    // repeats zeros.
    std::uint64_t left = raw - 1;
    std::uint64_t copies = 0;
    // For 2048 × 2048 with copies of 258, the 4,196,351 bytes left give 16,264 copies and 239
    // bytes over. With copies of 3 they give 1,398,783 copies and 2 bytes over.
    for (; left >= std::uint64_t(copy_length); left -= std::uint64_t(copy_length), ++copies) {
        if (copy_length == 3)
            bits.put_code(1, 7); // length 3
        else
            bits.put_code(0xc5, 8); // length 258
        bits.put_code(0, 5); // distance 1
    }
    // Literal zeros finish whatever no whole copy fits, so the output is exactly `raw` bytes.
    for (; left > 0; --left)
        bits.put_code(0x30, 8);
    // Seven zero bits form code 256, which ends the block.
    bits.put_code(0, 7);
    // Pads to a whole byte so that the Adler-32 below starts on a byte boundary.
    bits.align();
    // Two header bytes go in front of the deflate data, and the big-endian Adler-32 of the raw
    // data follows it, as zlib framing requires.
    QByteArray stream("\x78\x01", 2);
    stream += QByteArray(reinterpret_cast<const char *>(bits.bytes().data()), qsizetype(bits.bytes().size()));
    uLong adler = adler32(0, nullptr, 0);
    // The Adler-32 runs over zeros in 64 KiB blocks rather than over a buffer of the whole image.
    // The last block is cut to what remains.
    const std::vector<unsigned char> zeros(std::size_t(1) << 16, 0);
    for (std::uint64_t done = 0; done < raw; done += zeros.size())
        adler = adler32(adler, zeros.data(), uInt(std::min<std::uint64_t>(zeros.size(), raw - done)));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char(adler >> shift & 0xffu);
    SparsePngFile file(path);
    file.append(png_signature_and_header(png_header(size, SPNG_COLOR_TYPE_GRAYSCALE, 8)));
    QByteArray chunks;
    // A `chunk_bytes` of 1 makes one 13-byte chunk per byte of stream. print_unit_costs() relies
    // on this when it reads the count back from the file size.
    for (qsizetype offset = 0; offset < stream.size(); offset += chunk_bytes) {
        chunks += png_chunk("IDAT", stream.mid(offset, chunk_bytes));
        // Chunks go to the file once more than 16 MiB have gathered, so memory use stays bounded
        // however small the chunks are.
        if (chunks.size() > (qsizetype(1) << 24)) {
            file.append(chunks);
            chunks.clear();
        }
    }
    file.append(chunks + png_chunk("IEND", QByteArray()));
    // Returns 0 when the file could not be finished, and callers treat 0 as "not written".
    return file.finish() ? copies : 0;
}

// Writes every worst case; false when one could not be written.
bool write_worst_cases(const QTemporaryDir &directory, std::vector<WorstCase> &cases)
{
    // Every path lies inside the temporary directory that main() owns.
    const auto path = [&](const char *name) { return QFile::encodeName(directory.filePath(QString::fromLatin1(name))); };
    const auto tall = [](std::uint8_t colour_type, std::uint8_t depth, bool interlaced) {
        // One pixel wide and as tall as max_image_height allows; only the colour type, depth and
        // interlacing vary.
        return png_header(QSize(1, int(max_image_height)), colour_type, depth, interlaced);
    };
    // Returns a row callback that fills `size` bytes of noise per row.
    const auto noisy = [](std::size_t size) {
        return [size](std::uint32_t y, unsigned char *row) { noisy_row(y, row, size); };
    };
    // Every palette entry holds the same colour; the noisy indices only need to be valid, not
    // varied.
    const QByteArray palette(3 * 256, '\x40');
    // The tallest RGBA16 image of the greatest width whose rows stay within the decoded bytes.
    const std::uint32_t wide_height = std::uint32_t(max_decoded_bytes / (1 + std::uint64_t(max_image_width) * 8));
    // The order matters: the code below reaches these entries by index 0 to 10, so inserting an
    // entry in the middle sends files to the wrong cases.
    cases = {
        {"tall", "grey 1 x 2^23", path("tall.png")},
        {"wide", "RGBA16 2^18 x 255", path("wide.png")},
        {"palette", "palette 1 x 2^23", path("palette.png")},
        {"interlaced", "grey, Adam7, 1 x 2^23", path("interlaced.png")},
        {"16-bit", "grey16 1 x 2^23", path("grey16.png")},
        {"tiny IDAT chunks", "2^20 - 3 chunks", path("tiny_chunks.png")},
        {"huge ancillary chunks", "1x1, 4096 chunks of 2 GiB", path("huge_chunks.png")},
        {"refused: too tall", "1 x (2^23 + 1)", path("too_tall.png")},
        {"refused: too many chunks", "1x1, 2^20 + 1 chunks", path("too_many_chunks.png")},
        {"refused: data beyond need", "1x1, IDAT of 2 GiB", path("huge_idat.png")},
        {"refused: too many seeks", "1x1, 4097 chunks of 2 GiB", path("too_many_seeks.png")},
    };
    // Bound layouts follow the fixed eleven. Their file names use the current count, which keeps
    // each name unique.
    for (const BoundLayout &layout : bound_layouts) {
        const QByteArray file = path(("bound_" + std::to_string(cases.size()) + ".png").c_str());
        if (!write_bound_layout(layout, file))
            return false;
        cases.push_back({"bound: " + layout.family, layout.input, file});
    }
    // Image data of nothing but empty deflate blocks, as many as the bound on it lets in: eight
    // dynamic blocks take 94 bytes, eight fixed ones 10.
    const QSize flood_size(11584, 11584);
    // The payload sits 1 MiB below max_image_data_bytes for the 11584² image's raw size.
    const std::uint64_t flood_bytes = max_image_data_bytes(std::uint64_t(flood_size.width() + 1) * std::uint64_t(flood_size.height()))
                                      - (std::uint64_t(1) << 20);
    for (const auto &[kind, name, eight_bytes] : {std::tuple{EmptyBlock::dynamic, "dynamic", 94}, std::tuple{EmptyBlock::fixed, "fixed", 10}}) {
        // Blocks are counted in groups of eight, whose size is known. For a 940-byte payload,
        // dynamic blocks would give 940 / 94 × 8 = 80, and fixed ones 940 / 10 × 8 = 752.
        const std::uint64_t blocks = flood_bytes / std::uint64_t(eight_bytes) * 8;
        const QByteArray file = path((std::string("flood_") + name + ".png").c_str());
        if (!write_bytes(file, block_flood_png(flood_size, kind, blocks)))
            return false;
        // The label gives the block count in whole millions.
        cases.push_back({std::string("empty ") + name + " blocks", "grey 11584^2, " + std::to_string(blocks / 1000000) + "M blocks", file});
    }
    // The shortest copies at the pixel bound, each costing the inflater far more than the sample
    // it makes; the longest in one-byte chunks, each chunk a walk and a restart of the inflater.
    const std::uint64_t short_copies = write_copy_flood(path("short_copies.png"), flood_size, 3, qsizetype(1) << 20);
    cases.push_back({"shortest copies", "grey 11584^2, " + std::to_string(short_copies / 1000000) + "M copies of 3", path("short_copies.png")});
    // Longest copies with one byte of stream per chunk, so the chunk walk dominates.
    const std::uint64_t long_copies = write_copy_flood(path("long_copies.png"), flood_size, 258, 1);
    cases.push_back({"longest copies, 1-byte IDAT", "grey 11584^2, " + std::to_string(long_copies / 1000) + "k copies", path("long_copies.png")});
    // Checked after both cases are pushed; either failure still stops the run through main().
    if (short_copies == 0 || long_copies == 0)
        return false;
    // Writes the first five fixed cases, each a noisy image at a height or width bound. The &&
    // chain stops at the first file that fails.
    bool written = write_png_rows(cases[0].path, tall(SPNG_COLOR_TYPE_GRAYSCALE, 8, false), noisy(1))
                   && write_png_rows(cases[1].path, png_header(QSize(int(max_image_width), int(wide_height)), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16),
                                     noisy(std::size_t(max_image_width) * 8))
                   && write_png_rows(cases[2].path, tall(SPNG_COLOR_TYPE_INDEXED, 8, false), noisy(1), palette)
                   && write_png_rows(cases[3].path, tall(SPNG_COLOR_TYPE_GRAYSCALE, 8, true), noisy(1))
                   && write_png_rows(cases[4].path, tall(SPNG_COLOR_TYPE_GRAYSCALE, 16, false), noisy(2));

    // Noisy RGB whose compressed data is about as many bytes as there may be chunks, split into
    // chunks of one or two bytes.
    const QByteArray source = path("tiny_chunks_source.png");
    // A 600 × 600 RGB image of noise, 1800 bytes a row, written only to obtain its compressed
    // data.
    written = written && write_png_rows(source, png_header(QSize(600, 600), SPNG_COLOR_TYPE_TRUECOLOR, 8), noisy(1800));
    const QByteArray data = image_data_of(source);
    // Rounds up, so that the data spreads over at most max_chunk_count − 3 IDAT chunks.
    const qsizetype piece = (data.size() + qsizetype(max_chunk_count) - 4) / qsizetype(max_chunk_count - 3);
    {
        SparsePngFile file(cases[5].path);
        // IHDR comes from header_bytes() because this file is assembled chunk by chunk rather than
        // through write_png_rows().
        file.append(png_signature + png_chunk("IHDR", header_bytes(600, 600, SPNG_COLOR_TYPE_TRUECOLOR, 8)));
        for (qsizetype at = 0; at < data.size(); at += piece)
            file.append(png_chunk("IDAT", data.mid(at, piece)));
        file.append(png_chunk("IEND", {}));
        // An empty source would give a file with no image data, so it also counts as a failure.
        written = written && !data.isEmpty() && file.finish();
    }

    // A 1x1 grey image: a filter byte and one zero pixel, deflated.
    const QByteArray one_pixel = png_signature + png_chunk("IHDR", header_bytes(1, 1, SPNG_COLOR_TYPE_GRAYSCALE, 8));
    // Shared by the 1×1 cases below; each puts its own chunks between the header and this image
    // data.
    const QByteArray one_pixel_data = png_chunk("IDAT", QByteArray("\x78\x01\x63\x60\x00\x00\x00\x02\x00\x01", 10));
    {
        SparsePngFile file(cases[6].path);
        file.append(one_pixel);
        // Exactly max_seek_count ancillary chunks, each with the length 0x7fffffff, which the
        // preview must skip one by one.
        for (std::uint64_t i = 0; i < max_seek_count; ++i)
            file.append_hole_chunk("juNK", 0x7fffffffu);
        file.append(one_pixel_data + png_chunk("IEND", {}));
        // finish() is called first, so each file is completed even when an earlier one has already
        // failed.
        written = file.finish() && written;
    }
    {
        SparsePngFile file(cases[10].path);
        file.append(one_pixel);
        // `<=` writes one chunk more than case 6, max_seek_count + 1, which the label marks as
        // refused.
        for (std::uint64_t i = 0; i <= max_seek_count; ++i)
            file.append_hole_chunk("juNK", 0x7fffffffu);
        file.append(one_pixel_data + png_chunk("IEND", {}));
        written = file.finish() && written;
    }
    {
        SparsePngFile file(cases[7].path);
        // Only the signature and a header one row over the height bound, with no image data, so
        // the refusal must come from the header alone.
        file.append(png_signature_and_header(png_header(QSize(1, int(max_image_height) + 1), SPNG_COLOR_TYPE_GRAYSCALE, 8)));
        written = file.finish() && written;
    }
    {
        SparsePngFile file(cases[8].path);
        file.append(one_pixel);
        const QByteArray tiny = png_chunk("teXt", {});
        QByteArray many;
        // max_chunk_count empty text chunks before the image data; together with IHDR, IDAT and
        // IEND, the file exceeds that count.
        for (std::uint64_t i = 0; i < max_chunk_count; ++i)
            many += tiny;
        file.append(many + one_pixel_data + png_chunk("IEND", {}));
        written = file.finish() && written;
    }
    {
        SparsePngFile file(cases[9].path);
        file.append(one_pixel);
        // A single IDAT declaring 0x7fffffff bytes, for an image whose data needs only a few.
        file.append_hole_chunk("IDAT", 0x7fffffffu);
        file.append(png_chunk("IEND", {}));
        written = file.finish() && written;
    }
    return written;
}

// The chunks real programs write, `before` the image data and `after` it, put into the file at
// `path`.
bool add_chunks(const QByteArray &path, const QByteArray &before, const QByteArray &after)
{
    // Rewrites the file in place. The result is never shorter than the original, so writing from
    // offset 0 covers every old byte and no truncation is needed.
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray bytes = file.readAll();
    // The signature (8), IHDR's length, type and CRC (12) and its data (13); `before` goes
    // directly after IHDR.
    const qsizetype after_header = 8 + 12 + 13;
    // Assumes the file ends in an empty 12-byte IEND chunk; `after` goes right before it, after
    // the image data.
    const qsizetype end = bytes.size() - 12;
    const QByteArray changed = bytes.left(after_header) + before + bytes.mid(after_header, end - after_header) + after
                               + bytes.mid(end);
    return file.seek(0) && file.write(changed) == changed.size();
}

// Each value becomes four big-endian bytes, in the order given.
QByteArray big_endian_bytes(std::initializer_list<std::uint32_t> values)
{
    QByteArray bytes;
    for (std::uint32_t value : values)
        append_big_endian(bytes, value);
    return bytes;
}

// The chunks of `program`: a photo editor's gamma and resolution; what ImageMagick's convert
// writes into every PNG (gamma, chromaticities, background, time, and two tEXt dates after the
// image data); GIMP's colour profile and significant bits; a phone's EXIF.
bool add_chunks_of(const std::string &program, const QByteArray &path)
{
    // Three of the programs share this gAMA chunk.
    const QByteArray gamma = png_chunk("gAMA", big_endian_bytes({45455}));
    if (program == "gAMA pHYs")
        return add_chunks(path, gamma + png_chunk("pHYs", big_endian_bytes({2835, 2835}) + '\1'), {});
    if (program == "convert")
        return add_chunks(path,
                          gamma + png_chunk("cHRM", big_endian_bytes({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}))
                              + png_chunk("bKGD", QByteArray(6, '\xff')) + png_chunk("tIME", QByteArray("\x07\xea\x0c\x0f\x0e\x36\x18", 7)),
                          png_chunk("tEXt", QByteArray("date:create\0" "2026-12-15T14:54:24+00:00", 37))
                              + png_chunk("tEXt", QByteArray("date:modify\0" "2026-12-15T14:54:24+00:00", 37)));
    if (program == "GIMP") {
        // A profile of 3 KB, deflated as GIMP stores it.
        QByteArray profile("GIMP built-in sRGB\0\0", 20);
        // qCompress() puts the uncompressed length in four bytes before its zlib stream; mid(4)
        // leaves only the stream, which is how iCCP holds it.
        profile += qCompress(QByteArray(3144, '\x2a')).mid(4);
        return add_chunks(path, png_chunk("iCCP", profile) + png_chunk("sBIT", QByteArray(4, '\x08')) + gamma,
                          png_chunk("tEXt", QByteArray("Comment\0Created with GIMP", 26)));
    }
    if (program == "phone") {
        // An eight-byte header followed by 6000 zero bytes.
        QByteArray exif("MM\0\x2a\0\0\0\x08", 8);
        exif += QByteArray(6000, '\0');
        return add_chunks(path, png_chunk("eXIf", exif) + png_chunk("sRGB", QByteArray(1, '\0')), {});
    }
    // An empty name means no chunks and returns success; an unknown name returns false, and main()
    // reports it.
    return program.empty();
}

// --- The worst case of every other format the preview reads: the JPEG layouts at the work and
// coefficient bounds, and each of Qt's formats at the largest frame it may decode whole.

struct FormatWorstCase
{
    // Serves as the table label and as the benchmark name after "worst/", a namespace it shares
    // with the PNG cases, so names must not collide.
    std::string family;
    std::string input;
    QByteArray path;
};

// Creates or truncates the file; returns true only when every byte was written.
bool write_bytes(const QByteArray &path, const QByteArray &bytes)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Appends the low `size` bytes of `value`, least significant first.
void append_little_endian(QByteArray &bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char(value >> (8 * i)));
}

// A 24-bit BMP of noisy rows, `height` negative for rows stored top-down.
bool write_bmp(const QByteArray &path, std::int32_t width, std::int32_t height)
{
    // The row count is the height's magnitude; its sign only gives the row order.
    const std::uint32_t rows = std::uint32_t(height < 0 ? -height : height);
    // Rows are padded to a multiple of 4 bytes: 5418 pixels × 3 = 16,254 bytes pad to 16,256.
    const std::uint32_t stride = (std::uint32_t(width) * 3 + 3) & ~3u;
    QByteArray header("BM");
    // File size: the 14-byte file header and 40-byte info header, 54 bytes in all, plus the pixel
    // data.
    append_little_endian(header, 54 + stride * rows, 4);
    append_little_endian(header, 0, 4);
    // The pixel data starts right after both headers.
    append_little_endian(header, 54, 4);
    append_little_endian(header, 40, 4);
    append_little_endian(header, std::uint32_t(width), 4);
    append_little_endian(header, std::uint32_t(height), 4);
    append_little_endian(header, 1, 2);
    // One plane and 24 bits per pixel, followed by a compression value of 0.
    append_little_endian(header, 24, 2);
    append_little_endian(header, 0, 4);
    append_little_endian(header, stride * rows, 4);
    // Zeros for the resolution and palette fields.
    header.append(16, '\0');
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    // noisy_row() never touches the padding past width × 3, so it stays zero in every row.
    QByteArray row(qsizetype(stride), '\0');
    for (std::uint32_t y = 0; y < rows; ++y) {
        // Rows are written one at a time, so only one row buffer exists. For the 2^25-wide file
        // that row is 2^25 × 3 = 100,663,296 bytes.
        noisy_row(y, reinterpret_cast<unsigned char *>(row.data()), std::size_t(width) * 3);
        if (file.write(row) != row.size())
            return false;
    }
    return true;
}

// An icon whose one entry says 256 x 256 and holds the PNG file at `png_path`.
bool write_icon_with_png(const QByteArray &path, const QByteArray &png_path)
{
    // An empty read counts as failure, so a missing PNG produces no icon.
    const QByteArray png = read_file(png_path);
    if (png.isEmpty())
        return false;
    QByteArray icon;
    // Icon directory: a reserved 0, type 1 and one entry.
    append_little_endian(icon, 0, 2);
    append_little_endian(icon, 1, 2);
    append_little_endian(icon, 1, 2);
    // Width and height bytes of 0, which the icon format reads as 256, then the colour count and a
    // reserved byte.
    icon.append('\0').append('\0').append('\0').append('\0');
    append_little_endian(icon, 1, 2);
    // One plane and 32 bits per pixel, then the PNG's size in bytes.
    append_little_endian(icon, 32, 2);
    append_little_endian(icon, std::uint32_t(png.size()), 4);
    // The PNG starts right after the 6-byte directory and the 16-byte entry.
    append_little_endian(icon, 22, 4);
    return write_bytes(path, icon + png);
}

// Smooth rows, so that a file of many scans stays small, or noisy ones.
std::function<void(int, JSAMPLE *)> jpeg_rows(int width, int channels, bool noisy)
{
    // Captures by value, so the callback outlives the call that created it.
    return [=](int y, JSAMPLE *row) {
        if (noisy) {
            noisy_row(std::uint32_t(y), row, std::size_t(width) * std::size_t(channels));
            return;
        }
        // `x` here counts bytes. For RGB, byte 7 is pixel 2, channel 1, so on row 5 it becomes (2
        // + 5 + 40) & 0xff = 47.
        for (int x = 0; x < width * channels; ++x)
            row[x] = JSAMPLE((x / channels + y + 40 * (x % channels)) & 0xff);
    };
}

bool write_format_worst_cases(const QTemporaryDir &directory, std::vector<FormatWorstCase> &cases)
{
    const auto path = [&](const char *name) { return QFile::encodeName(directory.filePath(QString::fromLatin1(name))); };
    const auto jpeg = [&](const char *name, JpegLayout layout, bool noisy = false) {
        // Channels follow the layout's input colour space: 1 for grey, 4 for CMYK and 3 otherwise.
        const int channels = layout.input == JCS_GRAYSCALE ? 1 : layout.input == JCS_CMYK ? 4 : 3;
        return write_bytes(path(name), encode_jpeg(layout, jpeg_rows(layout.size.width(), channels, noisy)));
    };
    // The largest square frame of 32-bit pixels that a whole decode may hold.
    const int frame_side = 5418;
    // As with the PNG cases, the code below writes files by index into this list, so its order
    // must stay fixed.
    cases = {
        {"JPEG progressive", "grey 7656^2, 64 scans", path("progressive.jpg")},
        {"JPEG arithmetic", "grey 7656^2, 64 scans", path("arithmetic.jpg")},
        {"JPEG CMYK progressive", "3824^2, 300 scans", path("cmyk.jpg")},
        {"JPEG tall", "RGB 2048 x 65500 q100", path("tall.jpg")},
        {"JPEG wide", "RGB 65500 x 2048 q100", path("wide.jpg")},
        {"JPEG zeros after APP0", "1 GiB hole", path("zeros.jpg")},
        {"GIF", "5418^2, no LZW strings", path("frame.gif")},
        {"BMP", "RGB 5418^2", path("frame.bmp")},
        {"BMP wide", "refused: 2^25 x 1", path("wide.bmp")},
        {"ICO", "entry 256^2, PNG 3800^2", path("frame.ico")},
        {"ICO over the bound", "entry 256^2, PNG 5418^2", path("large.ico")},
        {"WebP", "5200^2 lossy", path("frame.webp")},
        {"WebP lossless, 28 bytes", "refused: 5418^2 canvas", path("lossless_canvas.webp")},
        {"WebP lossless", "3800^2, 28 bytes", path("lossless.webp")},
        {"WebP animated", "3100^2, lossless frame", path("animated.webp")},
        {"GIF restoring, refused", "5418^2 screen", path("restoring.gif")},
        {"GIF restoring previous", "3800^2", path("restoring_small.gif")},
        {"GIF behind comments", "refused: 500 MB of them", path("comments.gif")},
        {"GIF data after its end", "500 MB of it", path("after_end.gif")},
    };
    const QSize side(7656, 7656);
    bool written = jpeg("progressive.jpg", {side, JCS_GRAYSCALE, JCS_GRAYSCALE, true, false, false, 64, 90})
                   && jpeg("arithmetic.jpg", {side, JCS_GRAYSCALE, JCS_GRAYSCALE, true, true, false, 64, 90})
                   && jpeg("cmyk.jpg", {QSize(3824, 3824), JCS_CMYK, JCS_CMYK, true, false, false, 300, 90})
                   && jpeg("tall.jpg", {QSize(2048, 65500), JCS_RGB, JCS_YCbCr, false, false, false, 0, 100}, true)
                   && jpeg("wide.jpg", {QSize(65500, 2048), JCS_RGB, JCS_YCbCr, false, false, false, 0, 100}, true);
    {
        // A small ordinary file; its first 20 bytes stay at the front.
        const QByteArray small = encode_jpeg({QSize(64, 64)}, jpeg_rows(64, 3, false));
        QFile file(QFile::decodeName(cases[5].path));
        // The zeros go after the start marker and the first segment (JFIF's APP0, 18 bytes).
        written = written && file.open(QIODevice::WriteOnly) && file.write(small.left(20)) == 20
                  && file.resize(20 + (qint64(1) << 30)) && file.seek(20 + (qint64(1) << 30)) && file.write(small.mid(20)) > 0;
    }
    // A top-down BMP at the frame side, then a single row far wider than allowed.
    written = written && write_gif(cases[6].path, frame_side, frame_side) && write_bmp(cases[7].path, frame_side, -frame_side)
              && write_bmp(cases[8].path, 1 << 25, 1);
    // Qt holds the PNG inside an icon whole as it decodes it: with its frame, noisy 3800 x 3800
    // RGBA just fits the whole-decode bound.
    const auto icon = [&](const QByteArray &icon_path, int icon_side) {
        // One temporary PNG is rewritten for each icon and then copied into it, so both calls can
        // share the path.
        const QByteArray png = path("inside_icon.png");
        return write_png_rows(png, png_header(QSize(icon_side, icon_side), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8),
                              [icon_side](std::uint32_t y, unsigned char *row) { noisy_row(y, row, std::size_t(icon_side) * 4); })
               && write_icon_with_png(icon_path, png);
    };
    // The chain stops at the first case that fails, and any failure makes the whole set fail.
    written = written && write_bytes(cases[12].path, webp_lossless(QSize(frame_side, frame_side)))
              && write_bytes(cases[13].path, webp_lossless(QSize(3800, 3800)))
              && write_bytes(cases[14].path, webp_animation(QSize(3100, 3100), QSize(3100, 3100)))
              && write_bytes(cases[15].path, gif_with_first_frame(QSize(frame_side, frame_side), QRect(0, 0, frame_side, frame_side), 3))
              && write_bytes(cases[16].path, gif_with_first_frame(QSize(3800, 3800), QRect(0, 0, 3800, 3800), 3))
              && write_bytes(cases[17].path, gif_with_first_frame(QSize(100, 100), QRect(0, 0, 100, 100), 0, std::uint64_t(500) << 20))
              && write_bytes(cases[18].path, gif_with_first_frame(QSize(100, 100), QRect(0, 0, 100, 100), 0, 0, std::uint64_t(500) << 20));
    // save() returns false when no WEBP writer is available, and that fails the whole set.
    written = written && icon(cases[9].path, 3800) && icon(cases[10].path, frame_side)
              // Qt holds the file whole beside the frame: a lossy one of 5200^2 takes some 6 MB.
              && photo_like_image(QSize(5200, 5200), 20).save(QFile::decodeName(cases[11].path), "WEBP", 80);
    return written;
}

void print_format_worst_cases(MedianTable &reporter, std::map<std::string, std::string> &outcome,
                              const std::vector<FormatWorstCase> &cases)
{
    // The peak bound is printed in MiB, shifted down from bytes.
    std::printf("\nother formats' worst cases (target: at most 1000 ms of CPU, peak within %llu MB)\n"
                "%-24s %-26s %9s %9s %9s  %s\n",
                (unsigned long long)(max_whole_decode_bytes >> 20), "family", "input", "real ms", "cpu ms", "peak MB", "result");
    for (const FormatWorstCase &worst : cases) {
        // Cases that the filter left out have no median and are skipped.
        const auto time = reporter.median_ms.find("worst/" + worst.family);
        if (time == reporter.median_ms.end())
            continue;
        // Peak memory is measured in a separate child run for each case, after the timed runs.
        const long peak = run_in_child([&] { return !image_thumbnail(worst.path).image.isNull(); }).growth_kib;
        // The result column is the outcome the benchmark's runs recorded last: "thumbnail", or the
        // failure text.
        std::printf("%-24s %-26s %9.1f %9.1f %9.1f  %s\n", worst.family.c_str(), worst.input.c_str(), time->second,
                    reporter.median_cpu_ms["worst/" + worst.family], peak / 1024.0, outcome[worst.family].c_str());
    }
}

// One preview of the PNG at `path`: the CPU it took, the work it was charged, and how often it
// read the CPU clock.
struct PreviewCost
{
    // Thread CPU time across the whole preview, in nanoseconds.
    double cpu_ns = 0;
    // Taken from PreviewInput::work_done() after the thumbnail is made.
    std::uint64_t work = 0;
    // Counted by the clock callback handed to PreviewInput.
    std::uint64_t clock_reads = 0;
    // Also false when the file could not be opened.
    bool shown = false;
};

// Builds the PreviewInput itself, rather than passing a path, so it can read the work count and
// count the clock reads.
PreviewCost png_preview_cost(const QByteArray &path)
{
    PreviewCost cost;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status{};
    // On failure every field stays zero and `shown` stays false.
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return cost;
    // Timing starts before PreviewInput is constructed, so its construction counts toward the
    // cost.
    const auto start = PreviewInput::thread_cpu_time();
    {
        // The file size comes from fstat(), and each clock read passes through the lambda so it
        // can be counted.
        PreviewInput input(fd, std::uint64_t(status.st_size), path, [&cost] {
            ++cost.clock_reads;
            return PreviewInput::thread_cpu_time();
        });
        const Thumbnail thumbnail = png_thumbnail(input);
        // Read inside the block, while `input` still exists.
        cost.work = input.work_done();
        cost.shown = !thumbnail.image.isNull();
    }
    // Measured after the block closes, so destroying the input counts too.
    cost.cpu_ns = double((PreviewInput::thread_cpu_time() - start).count());
    ::close(fd);
    return cost;
}

// The median of five previews' CPU.
PreviewCost median_png_preview_cost(const QByteArray &path)
{
    // Five separate runs; the work and clock counts come from the same run whose CPU time is the
    // median.
    std::vector<PreviewCost> runs;
    for (int i = 0; i < 5; ++i)
        runs.push_back(png_preview_cost(path));
    std::sort(runs.begin(), runs.end(), [](const PreviewCost &a, const PreviewCost &b) { return a.cpu_ns < b.cpu_ns; });
    // Index 2 of five sorted runs is the median.
    return runs[2];
}

// What one empty fixed block, one shortest copy and one one-byte IDAT chunk cost here against
// what the work budget charges for them (a unit is about a quarter of a nanosecond): each the
// difference of two files that differ in that alone, over how many more of it the one holds.
// And what the CPU-time backstop's clock reads cost an ordinary preview.
void print_unit_costs(const QTemporaryDir &directory, const std::vector<TestImage> &images)
{
    const auto path = [&](const char *name) { return QFile::encodeName(directory.filePath(QString::fromLatin1(name))); };
    std::printf("\nwhat one costs here against what the budget charges (1 unit ~ 0.25 ns)\n%-28s %12s %12s %14s %12s\n",
                "item", "count", "ns each", "units each", "charged ns");
    const auto row = [](const char *item, double count, const PreviewCost &with, const PreviewCost &without) {
        // Each item's cost is the difference between the two files' medians divided by the
        // difference in count. units / 4 converts to nanoseconds at a quarter-nanosecond per unit.
        const double ns = (with.cpu_ns - without.cpu_ns) / count;
        const double units = (double(with.work) - double(without.work)) / count;
        // The row is marked when either file produced no thumbnail.
        std::printf("%-28s %12.0f %12.1f %14.1f %12.1f%s\n", item, count, ns, units, units / 4, with.shown && without.shown ? "" : "  (not shown)");
    };
    const QSize block_size(2800, 2800);
    // One million empty fixed blocks against none in an image of the same size, so the difference
    // comes from the blocks alone.
    const std::uint64_t blocks = 1000000;
    if (write_bytes(path("unit_blocks.png"), block_flood_png(block_size, EmptyBlock::fixed, blocks))
        && write_bytes(path("unit_no_blocks.png"), block_flood_png(block_size, EmptyBlock::fixed, 0)))
        row("empty fixed block", double(blocks), median_png_preview_cost(path("unit_blocks.png")),
            median_png_preview_cost(path("unit_no_blocks.png")));
    const QSize copy_size(2048, 2048);
    // Both floods produce the same raw bytes, so their difference is in copy counts: at 2048²,
    // 1,398,783 − 16,264 = 1,382,519 more shortest copies.
    const std::uint64_t short_copies = write_copy_flood(path("unit_short.png"), copy_size, 3, qsizetype(1) << 20);
    const std::uint64_t long_copies = write_copy_flood(path("unit_long.png"), copy_size, 258, qsizetype(1) << 20);
    // A zero count means a file was not written, and the row is skipped.
    if (short_copies != 0 && long_copies != 0)
        row("shortest copy (3 bytes)", double(short_copies - long_copies), median_png_preview_cost(path("unit_short.png")),
            median_png_preview_cost(path("unit_long.png")));
    const QSize chunk_size(4096, 4096);
    if (write_copy_flood(path("unit_chunks.png"), chunk_size, 258, 1) != 0
        && write_copy_flood(path("unit_one_chunk.png"), chunk_size, 258, qsizetype(1) << 20) != 0) {
        // Each one-byte chunk takes 13 bytes of file, so the file size over 13 approximates their
        // number; the few other bytes push it slightly high.
        const qint64 chunks = QFileInfo(QFile::decodeName(path("unit_chunks.png"))).size() / 13;
        row("one-byte IDAT chunk", double(chunks), median_png_preview_cost(path("unit_chunks.png")),
            median_png_preview_cost(path("unit_one_chunk.png")));
    }

    // The backstop's clock: a system call.
    const int reads = 1000000;
    // One million reads timed by the same clock. Summing them and passing the sum to DoNotOptimize
    // keeps the loop from being optimised away.
    const auto start = PreviewInput::thread_cpu_time();
    std::chrono::nanoseconds sum(0);
    for (int i = 0; i < reads; ++i)
        sum += PreviewInput::thread_cpu_time();
    benchmark::DoNotOptimize(sum);
    // The per-read cost, which includes the loop's own overhead.
    const double clock_ns = double((PreviewInput::thread_cpu_time() - start).count()) / reads;
    std::printf("\nthe thread's CPU clock: %.1f ns a read\n%-26s %12s %12s %12s\n", clock_ns, "ordinary preview", "cpu ms",
                "clock reads", "their share");
    for (const TestImage &image : images) {
        const PreviewCost cost = median_png_preview_cost(image.path);
        // Share = clock reads × cost per read ÷ preview CPU time. For example, 1000 reads at 50 ns
        // in a 100 ms preview come to 0.05%.
        std::printf("%-26s %12.1f %12llu %11.3f%%\n", image.name.c_str(), cost.cpu_ns / 1e6, (unsigned long long)cost.clock_reads,
                    100.0 * double(cost.clock_reads) * clock_ns / cost.cpu_ns);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    QTemporaryDir directory;
    if (!directory.isValid())
        return 1;
    // Each name becomes benchmark names after "floor/" and "thumbnail/", so names must be unique.
    std::vector<TestImage> images = {
        {"RGBA 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}},
        {"RGB 6000x4000", 6000, 4000, PNG_COLOR_TYPE_RGB, 8, false, {}},
        {"RGB 1000x1000", 1000, 1000, PNG_COLOR_TYPE_RGB, 8, false, {}},
        {"palette 2000x2000", 2000, 2000, PNG_COLOR_TYPE_PALETTE, 8, false, {}},
        {"RGB16 2000x2000", 2000, 2000, PNG_COLOR_TYPE_RGB, 16, false, {}},
        {"Adam7 RGB 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB, 8, true, {}},
        {"grey 3000x3000", 3000, 3000, PNG_COLOR_TYPE_GRAY, 8, false, {}},
        {"grey+alpha 3000x3000", 3000, 3000, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}},
        {"RGB 4000x3000 gAMA pHYs", 4000, 3000, PNG_COLOR_TYPE_RGB, 8, false, {}, false, "gAMA pHYs"},
        {"RGB 6000x4000 convert", 6000, 4000, PNG_COLOR_TYPE_RGB, 8, false, {}, false, "convert"},
        {"RGBA 3000x3000 convert", 3000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, false, "convert"},
        {"RGBA 3000x3000 GIMP", 3000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, false, "GIMP"},
        {"RGB 4000x3000 phone", 4000, 3000, PNG_COLOR_TYPE_RGB, 8, false, {}, false, "phone"},
        {"grey+alpha 3000^2 GIMP", 3000, 3000, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, false, "GIMP"},
        {"grey 3000x3000 convert", 3000, 3000, PNG_COLOR_TYPE_GRAY, 8, false, {}, false, "convert"},
        {"RGB+tRNS 3000x3000", 3000, 3000, PNG_COLOR_TYPE_RGB, 8, false, {}, true},
        {"grey+tRNS 3000x3000", 3000, 3000, PNG_COLOR_TYPE_GRAY, 8, false, {}, true},
        {"grey 4-bit 3000x3000", 3000, 3000, PNG_COLOR_TYPE_GRAY, 4, false, {}},
        {"palette+tRNS 2000^2 conv", 2000, 2000, PNG_COLOR_TYPE_PALETTE, 8, false, {}, true, "convert"},
        {"RGBA16 2000x2000", 2000, 2000, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}},
        {"RGB16+tRNS 2000x2000", 2000, 2000, PNG_COLOR_TYPE_RGB, 16, false, {}, true},
        {"grey16 3000x3000", 3000, 3000, PNG_COLOR_TYPE_GRAY, 16, false, {}},
        {"grey+alpha16 2000x2000", 2000, 2000, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, {}},
    };
    for (size_t i = 0; i < images.size(); ++i) {
        TestImage &image = images[i];
        image.path = QFile::encodeName(directory.filePath(QStringLiteral("image%1.png").arg(i)));
        const bool alpha = image.colour_type == PNG_COLOR_TYPE_RGB_ALPHA || image.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
        // Seeding with i + 1 gives each image its own picture, and every run rebuilds the same
        // set.
        if (!write_image(image, photo_like_image(QSize(image.width, image.height), 24, alpha, unsigned(i) + 1))) {
            std::fprintf(stderr, "could not write %s\n", image.name.c_str());
            return 1;
        }
        // The chunks are spliced into the finished file after it is written.
        if (!add_chunks_of(image.chunks, image.path)) {
            std::fprintf(stderr, "could not add chunks to %s\n", image.name.c_str());
            return 1;
        }
    }

    for (const TestImage &image : images) {
        // The lambdas capture elements of `images` by reference, and `images` outlives the
        // benchmark run.
        register_median("floor/" + image.name, [&image] { return decode_floor(image.path); }, "libpng failed");
        register_median("thumbnail/" + image.name, [&image] {
            Thumbnail thumbnail = png_thumbnail(image.path);
            // Keeps the decoded image alive so the thumbnail work is not optimised away.
            benchmark::DoNotOptimize(thumbnail.image);
            return !thumbnail.image.isNull();
        }, "no thumbnail");
    }
    std::vector<WorstCase> worst_cases;
    if (!write_worst_cases(directory, worst_cases)) {
        std::fprintf(stderr, "could not write the worst cases\n");
        return 1;
    }
    std::map<std::string, std::string> outcome;
    for (const WorstCase &worst : worst_cases) {
        // Each worst case runs once per repetition, three times in all. The lambda captures
        // `worst` and `outcome` by reference, so both must outlive RunSpecifiedBenchmarks().
        benchmark::RegisterBenchmark(("worst/" + worst.family).c_str(), [&worst, &outcome](benchmark::State &state) {
            for (auto _ : state) {
                Thumbnail thumbnail = png_thumbnail(worst.path);
                // Records the latest result for the table: "thumbnail", or the reason the preview
                // refused the file.
                outcome[worst.family] = thumbnail.image.isNull() ? thumbnail.failure.toStdString() : "thumbnail";
                benchmark::DoNotOptimize(thumbnail.image);
            }
        })->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
    }

    std::vector<FormatWorstCase> format_cases;
    if (!write_format_worst_cases(directory, format_cases)) {
        std::fprintf(stderr, "could not write the other formats' worst cases\n");
        return 1;
    }
    for (const FormatWorstCase &worst : format_cases) {
        benchmark::RegisterBenchmark(("worst/" + worst.family).c_str(), [&worst, &outcome](benchmark::State &state) {
            for (auto _ : state) {
                // The other formats go through image_thumbnail() rather than png_thumbnail().
                Thumbnail thumbnail = image_thumbnail(worst.path);
                outcome[worst.family] = thumbnail.image.isNull() ? thumbnail.failure.toStdString() : "thumbnail";
                benchmark::DoNotOptimize(thumbnail.image);
            }
        })->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();
    }

    MedianTable reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-22s %12s %14s %7s %16s\n", "image", "floor (ms)", "thumbnail (ms)", "ratio", "thumbnail peak");
    for (const TestImage &image : images) {
        // Images the filter skipped have no median and get no row.
        if (!reporter.median_ms.contains("thumbnail/" + image.name))
            continue;
        const double floor = reporter.median_ms["floor/" + image.name];
        const double thumbnail = reporter.median_ms["thumbnail/" + image.name];
        // The ratio prints as 0 when the floor's median is not positive.
        const long peak = run_in_child([&] { return !png_thumbnail(image.path).image.isNull(); }).growth_kib;
        std::printf("%-22s %12.1f %14.1f %6.2fx %13.1f MB\n", image.name.c_str(), floor, thumbnail,
                    floor > 0 ? thumbnail / floor : 0.0, peak / 1024.0);
    }

    std::printf("\nworst cases (target: at most %d ms of CPU each)\n%-26s %-32s %9s %9s %10s  %s\n", 1000, "family",
                "input", "real ms", "cpu ms", "peak MB", "result");
    // PNG worst cases only; print_format_worst_cases() prints the other formats below with their
    // own header.
    for (const WorstCase &worst : worst_cases) {
        const auto time = reporter.median_ms.find("worst/" + worst.family);
        if (time == reporter.median_ms.end())
            continue;
        const long peak = run_in_child([&] { return !png_thumbnail(worst.path).image.isNull(); }).growth_kib;
        std::printf("%-26s %-32s %9.1f %9.1f %10.1f  %s\n", worst.family.c_str(), worst.input.c_str(), time->second,
                    reporter.median_cpu_ms["worst/" + worst.family], peak / 1024.0, outcome[worst.family].c_str());
    }
    print_format_worst_cases(reporter, outcome, format_cases);
    // Writes its unit-cost files into the same temporary directory, then reuses the ordinary
    // images for the clock-read shares.
    print_unit_costs(directory, images);
    benchmark::Shutdown();
    return 0;
}
