// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "png_fixtures.h"

#include <QByteArray>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// zlib streams written bit by bit, with Huffman codes no encoder would choose: incomplete,
// over-full, a single code, none at all. The code lengths are written as given, valid or not.

// Deflate's bits, first bit first; Huffman codes go out from their top bit.
class DeflateBits
{
public:
    void put(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            put_bit((value >> i) & 1u);
    }
    void put_code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put_bit((code >> i) & 1u);
    }
    void align()
    {
        while (used_ != 0)
            put_bit(0);
    }
    const std::vector<unsigned char> &bytes() const { return bytes_; }

private:
    void put_bit(unsigned bit)
    {
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() = static_cast<unsigned char>(bytes_.back() | bit << used_);
        used_ = (used_ + 1) % 8;
    }

    std::vector<unsigned char> bytes_;
    int used_ = 0;
};

// The canonical codes of `lengths` (deflate's rule); an over-full set gives codes that overflow
// their length, as a broken encoder would write them.
inline std::vector<std::uint32_t> canonical_codes(const std::vector<std::uint8_t> &lengths)
{
    std::array<std::uint32_t, 17> per_length{};
    for (std::uint8_t length : lengths)
        ++per_length[length];
    per_length[0] = 0;
    std::array<std::uint32_t, 17> next{};
    for (int length = 1, code = 0; length <= 16; ++length) {
        code = (code + int(per_length[std::size_t(length - 1)])) << 1;
        next[std::size_t(length)] = std::uint32_t(code);
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol)
        if (lengths[symbol] != 0)
            codes[symbol] = next[lengths[symbol]]++;
    return codes;
}

// One dynamic block: its three codes by their lengths, and the bytes it carries as literals.
// A byte without a literal code is written with code 0 of length 1, and so is the end of the
// block where it has none: what a decoder does after a refused header does not matter.
struct DynamicBlock
{
    // Complete: 13 code-length symbols of 4 bits, 6 of 5 bits.
    std::vector<std::uint8_t> code_length_lengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};
    std::vector<std::uint8_t> literal_lengths; // 257 to 286 of them (more are written as given)
    std::vector<std::uint8_t> distance_lengths; // 1 to 30 of them
    std::vector<unsigned char> literals;
};

inline void put_dynamic_block(DeflateBits &bits, const DynamicBlock &block, bool final)
{
    static constexpr std::array<int, 19> order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    bits.put(final ? 1 : 0, 1);
    bits.put(2, 2);
    bits.put(std::uint32_t(block.literal_lengths.size() - 257), 5);
    bits.put(std::uint32_t(block.distance_lengths.size() - 1), 5);
    bits.put(15, 4); // all 19 code-length lengths
    for (int symbol : order)
        bits.put(block.code_length_lengths[std::size_t(symbol)], 3);
    const std::vector<std::uint32_t> length_codes = canonical_codes(block.code_length_lengths);
    const auto put_length = [&](std::uint8_t length) {
        if (block.code_length_lengths[length] == 0)
            bits.put_code(0, 1);
        else
            bits.put_code(length_codes[length], block.code_length_lengths[length]);
    };
    for (std::uint8_t length : block.literal_lengths)
        put_length(length);
    for (std::uint8_t length : block.distance_lengths)
        put_length(length);
    const std::vector<std::uint32_t> codes = canonical_codes(block.literal_lengths);
    const auto put_symbol = [&](std::size_t symbol) {
        if (symbol >= codes.size() || block.literal_lengths[symbol] == 0)
            bits.put_code(0, 1);
        else
            bits.put_code(codes[symbol], block.literal_lengths[symbol]);
    };
    for (unsigned char byte : block.literals)
        put_symbol(byte);
    put_symbol(256);
}

// A zlib stream of these blocks (the last one final) that inflates to `data`, checksum and all;
// `window_bits` is what its header declares.
inline std::vector<unsigned char> zlib_stream(const std::vector<DynamicBlock> &blocks, const std::vector<unsigned char> &data,
                                              int window_bits = 15)
{
    DeflateBits bits;
    const std::uint32_t header = std::uint32_t(window_bits - 8) << 12 | 0x800u;
    const auto put_big_endian = [&](std::uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            bits.put(value >> (8 * i) & 0xffu, 8);
    };
    put_big_endian(header + 31 - header % 31, 2);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        put_dynamic_block(bits, blocks[i], i + 1 == blocks.size());
    bits.align();
    const auto adler = std::uint32_t(adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size())));
    put_big_endian(adler, 4);
    return bits.bytes();
}

// --- Small PNGs around such streams: an 8×6 grey image whose pixels run 1, 2, 3, 1, ... in every
// row (filter 0), so that five literal codes (0 to 3 and the block's end) carry it.

inline std::vector<unsigned char> few_value_rows()
{
    std::vector<unsigned char> rows;
    for (int y = 0; y < 6; ++y) {
        rows.push_back(0);
        for (int x = 0; x < 8; ++x)
            rows.push_back(static_cast<unsigned char>(1 + x % 3));
    }
    return rows;
}

// Code lengths by symbol: `lengths` lists (symbol, length) pairs, the rest are 0.
inline std::vector<std::uint8_t> code_lengths(std::size_t count, std::initializer_list<std::pair<int, int>> lengths)
{
    std::vector<std::uint8_t> all(count, 0);
    for (const auto &[symbol, length] : lengths)
        all[std::size_t(symbol)] = std::uint8_t(length);
    return all;
}

inline DynamicBlock few_value_block(std::vector<std::uint8_t> literals, std::vector<std::uint8_t> distances)
{
    DynamicBlock block;
    block.literal_lengths = std::move(literals);
    block.distance_lengths = std::move(distances);
    block.literals = few_value_rows();
    return block;
}

// The 8×6 grey PNG around `stream`, in IDAT chunks of `idat_size` bytes.
inline QByteArray few_value_png(const std::vector<unsigned char> &stream, int idat_size = 8192)
{
    QByteArray file = png_signature_and_header(png_header(QSize(8, 6), SPNG_COLOR_TYPE_GRAYSCALE, 8));
    const QByteArray data(reinterpret_cast<const char *>(stream.data()), qsizetype(stream.size()));
    for (qsizetype offset = 0; offset < data.size(); offset += idat_size)
        file += png_chunk("IDAT", data.mid(offset, idat_size));
    return file + png_chunk("IEND", QByteArray());
}

// A file of hand-made codes, and whether zlib takes them (and so the picture is shown).
struct HuffmanCodeCase
{
    const char *name;
    QByteArray file;
    bool shown;
};

// zlib refuses a block whose Huffman code is over-full, or incomplete beyond the few cases it
// allows (a literal/length or distance code of a single 1-bit code, an empty distance code).
inline std::vector<HuffmanCodeCase> huffman_code_cases()
{
    const std::vector<unsigned char> rows = few_value_rows();
    const auto png = [&](std::vector<DynamicBlock> blocks, int idat_size = 8192) {
        return few_value_png(zlib_stream(blocks, rows), idat_size);
    };
    // 0, 1, 2: 2 bits; 3 and the end of the block: 3 bits.
    const std::vector<std::uint8_t> complete = code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {256, 3}});
    const std::vector<std::uint8_t> incomplete = code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {256, 4}});
    const std::vector<std::uint8_t> two_distances = {1, 1};
    std::vector<HuffmanCodeCase> cases = {
        {"complete codes", png({few_value_block(complete, two_distances)}), true},
        {"incomplete literal/length code", png({few_value_block(incomplete, two_distances)}), false},
        {"over-full literal/length code",
         png({few_value_block(code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {256, 2}}), two_distances)}), false},
        {"incomplete distance code of two 2-bit codes", png({few_value_block(complete, {2, 2})}), false},
        {"distance code of one 2-bit code", png({few_value_block(complete, {0, 2})}), false},
        {"over-full distance code", png({few_value_block(complete, {1, 1, 1})}), false},
        {"distance code of one 1-bit code", png({few_value_block(complete, {0, 0, 1})}), true},
        {"no distance code", png({few_value_block(complete, {0})}), true},
        {"incomplete literal/length code in one-byte IDAT chunks", png({few_value_block(incomplete, two_distances)}, 1),
         false},
        {"no code for the end of the block",
         png({few_value_block(code_lengths(257, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}), two_distances)}), false},
    };
    DynamicBlock incomplete_lengths = few_value_block(complete, two_distances);
    incomplete_lengths.code_length_lengths[18] = 0;
    cases.push_back({"incomplete code-length code", png({incomplete_lengths}), false});
    DynamicBlock over_full_lengths = few_value_block(complete, two_distances);
    over_full_lengths.code_length_lengths[18] = 4;
    cases.push_back({"over-full code-length code", png({over_full_lengths}), false});
    // A block with nothing but its end may code it with one bit; with two it is incomplete.
    DynamicBlock only_end = few_value_block(code_lengths(257, {{256, 1}}), {0});
    only_end.literals.clear();
    cases.push_back({"block of only its end, one bit, then the data",
                     png({only_end, few_value_block(complete, two_distances)}), true});
    DynamicBlock incomplete_end = only_end;
    incomplete_end.literal_lengths[256] = 2;
    cases.push_back({"incomplete last block after the data",
                     png({few_value_block(complete, two_distances), incomplete_end}), false});
    // Literal codes of 9 bits, as long as a photo's: a run of them fills the bits at hand, and
    // the walk must not lose its place in them before the block that zlib refuses.
    std::vector<std::uint8_t> long_codes(260, 8);
    for (int symbol : {0, 1, 2, 3, 256, 257, 258, 259})
        long_codes[std::size_t(symbol)] = 9;
    cases.push_back({"literal codes of 9 bits", png({few_value_block(long_codes, two_distances)}), true});
    cases.push_back({"literal codes of 9 bits, then an incomplete last block",
                     png({few_value_block(long_codes, two_distances), incomplete_end}), false});
    return cases;
}

// --- A flood of empty deflate blocks: each costs the inflaters far more than its few bits.

enum class EmptyBlock { fixed, dynamic };

// An 8-bit grey PNG of `size`, black, whose image data is `blocks` empty blocks (a multiple of 8)
// and then one fixed block of long matches that inflates to the rows. An empty dynamic block is
// the smallest zlib takes, 94 bits: one literal and the block's end of one bit each, no distance
// code, the 255 lengths between them in two repeats.
inline QByteArray block_flood_png(QSize size, EmptyBlock kind, std::uint64_t blocks)
{
    DeflateBits eight;
    for (int i = 0; i < 8; ++i) {
        if (kind == EmptyBlock::fixed) {
            eight.put(2, 3); // not final, fixed codes
            eight.put_code(0, 7); // the block's end
            continue;
        }
        eight.put(4, 3); // not final, dynamic codes
        eight.put(0, 5); // 257 literal/length lengths
        eight.put(0, 5); // 1 distance length
        eight.put(14, 4); // 18 code-length lengths, in their order 16, 17, 18, 0, 8, ...
        for (int length : {0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2})
            eight.put(std::uint32_t(length), 3);
        // Codes: 18 is 0, length 0 is 10, length 1 is 11.
        eight.put_code(3, 2); // literal 0: 1 bit
        eight.put_code(0, 1);
        eight.put(127, 7); // 138 zeros
        eight.put_code(0, 1);
        eight.put(106, 7); // 117 zeros
        eight.put_code(3, 2); // the block's end: 1 bit
        eight.put_code(2, 2); // no distance code
        eight.put_code(1, 1); // the block's end
    }
    const std::vector<unsigned char> &unit = eight.bytes();
    const std::uint64_t raw = std::uint64_t(size.width() + 1) * std::uint64_t(size.height());
    DeflateBits last;
    last.put(3, 3); // final, fixed codes
    last.put_code(0x30, 8); // literal 0
    std::uint64_t left = raw - 1;
    for (; left >= 258; left -= 258) {
        last.put_code(0xc5, 8); // length 258
        last.put_code(0, 5); // distance 1
    }
    for (; left > 0; --left)
        last.put_code(0x30, 8);
    last.put_code(0, 7);
    last.align();
    QByteArray stream("\x78\x01", 2);
    stream.reserve(qsizetype(2 + unit.size() * (blocks / 8) + last.bytes().size() + 4));
    const QByteArray unit_bytes(reinterpret_cast<const char *>(unit.data()), qsizetype(unit.size()));
    for (std::uint64_t i = 0; i < blocks / 8; ++i)
        stream += unit_bytes;
    stream += QByteArray(reinterpret_cast<const char *>(last.bytes().data()), qsizetype(last.bytes().size()));
    uLong adler = adler32(0, nullptr, 0);
    const std::vector<unsigned char> zeros(std::size_t(1) << 16, 0);
    for (std::uint64_t done = 0; done < raw; done += zeros.size())
        adler = adler32(adler, zeros.data(), uInt(std::min<std::uint64_t>(zeros.size(), raw - done)));
    for (int shift = 24; shift >= 0; shift -= 8)
        stream += char(adler >> shift & 0xffu);
    QByteArray file = png_signature_and_header(png_header(size, SPNG_COLOR_TYPE_GRAYSCALE, 8));
    for (qsizetype offset = 0; offset < stream.size(); offset += qsizetype(1) << 20)
        file += png_chunk("IDAT", stream.mid(offset, qsizetype(1) << 20));
    return file + png_chunk("IEND", QByteArray());
}
