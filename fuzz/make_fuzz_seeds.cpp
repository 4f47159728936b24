// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Writes the seeds the fuzz targets start from into the directories given: `huffman` gets small
// PNGs whose deflate streams use hand-made Huffman codes (incomplete, over-full, and the cases
// zlib allows); `worst` gets the largest files each bound of the preview lets through, one for
// each layout, so that a run meets the slowest and the hungriest decodes there are.
//   make_fuzz_seeds HUFFMAN_DIRECTORY WORST_DIRECTORY

#include "hand_made_deflate.h"
#include "png_fixtures.h"
#include "test_files.h"

#include <QByteArray>
#include <QFile>
#include <QSize>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

bool write_file(const QByteArray &path, const QByteArray &content)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A PNG of zero samples (the cheapest to store, as costly as any to decode), with `extra`
// chunks after its header.
bool write_worst(const QByteArray &directory, const char *name, QSize size, std::uint8_t colour_type,
                 std::uint8_t bit_depth, bool interlaced = false, const QByteArray &extra = {})
{
    const QByteArray path = directory + '/' + name;
    QByteArray palette;
    if (colour_type == SPNG_COLOR_TYPE_INDEXED)
        palette = QByteArray(256 * 3, '\x40');
    const bool written = write_png_rows(
        path, png_header(size, colour_type, bit_depth, interlaced),
        [](std::uint32_t, unsigned char *) {}, palette, nullptr, 9);
    if (!written || extra.isEmpty())
        return written;
    QByteArray content = read_file(path);
    if (content.isEmpty())
        return false;
    // Behind the signature (8 bytes) and IHDR (25).
    return write_file(path, content.insert(33, extra));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QByteArray huffman = argv[1];
    const QByteArray worst = argv[2];
    int index = 0;
    for (const HuffmanCodeCase &code_case : huffman_code_cases()) {
        std::string name = code_case.name;
        for (char &c : name)
            if (c == ' ' || c == '/')
                c = '-';
        if (!write_file(huffman + '/' + QByteArray::number(index++) + '-' + name.c_str() + ".png", code_case.file))
            return 1;
    }

    // At the pixel bound (2^27), the decoded-bytes bound (2^29), the width bound (2^18), the
    // height bound (2^23) and the whole-decode bound (128 MiB, interlaced), in layouts the
    // reader treats apart (8 and 16 bits, a transparent colour, palette and 1-bit images).
    const bool all = write_worst(worst, "rgba-8-at-decoded-bytes.png", QSize(16384, 8191), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8)
                     && write_worst(worst, "rgba-16-at-decoded-bytes.png", QSize(8192, 8191), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16)
                     && write_worst(worst, "rgb-trns-at-pixels.png", QSize(16384, 8192), SPNG_COLOR_TYPE_TRUECOLOR, 8, false,
                                    png_chunk("tRNS", QByteArray(6, '\0')))
                     && write_worst(worst, "grey-text-before-data-at-pixels.png", QSize(16384, 8192), SPNG_COLOR_TYPE_GRAYSCALE, 8,
                                    false, png_chunk("tEXt", QByteArray("Title\0x", 7)))
                     && write_worst(worst, "palette-at-pixels.png", QSize(16384, 8192), SPNG_COLOR_TYPE_INDEXED, 8)
                     && write_worst(worst, "grey-1-bit-at-pixels.png", QSize(16384, 8192), SPNG_COLOR_TYPE_GRAYSCALE, 1)
                     && write_worst(worst, "rgba-widest.png", QSize(1 << 18, 2), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8)
                     && write_worst(worst, "grey-tallest.png", QSize(1, 1 << 23), SPNG_COLOR_TYPE_GRAYSCALE, 8)
                     && write_worst(worst, "rgba-adam7-at-whole-decode.png", QSize(8192, 4096), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8,
                                    true);
    return all ? 0 : 1;
}
