// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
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
