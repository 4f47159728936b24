// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Follows a zlib stream's deflate blocks beside ISA-L's inflate, and refuses what zlib refuses
// though ISA-L inflates it, so that the fast PNG reader never shows what libspng (which inflates
// with zlib) refuses:
// - a Huffman code that is over-full, or incomplete where zlib does not allow it: the code-length
//   code must be complete; the literal/length and the distance codes must be complete, or hold a
//   single code of one bit, or (the distance code only) be empty;
// - a block header zlib refuses (too many lengths or distances, a repeat with nothing to repeat or
//   past the last length, no code for the end of the block);
// - a literal/length or distance symbol that has no meaning (286, 287, 30, 31 in a fixed block).
// A distance farther back than the output is refused by ISA-L itself.
//
// Written by hand: ISA-L builds its tables without checking that a code is complete and has no
// hook at block boundaries, and zlib's own checks come only with zlib's slow inflate. It walks
// every symbol, as it must to find where a block ends, but writes no output. Beside an inflater
// it follows the inflater's output, and then checks each literal the output shows against the
// bits instead of decoding it, several times faster: the walk then stays behind the output.
class DeflateCodeCheck
{
public:
    // Whether the inflater's output is handed over (take_output) for the walk to follow.
    enum class Output { followed, unseen };

    explicit DeflateCodeCheck(Output output);
    ~DeflateCodeCheck();
    DeflateCodeCheck(const DeflateCodeCheck &) = delete;
    DeflateCodeCheck &operator=(const DeflateCodeCheck &) = delete;

    // The next bytes of the zlib stream, from its two-byte header on; bytes after the stream's
    // last block (the checksum) are ignored. False once the stream is refused.
    bool take(const unsigned char *bytes, std::size_t size);

    // Bytes that stand in for more of the stream where its data ends, so that the walk can
    // finish the steps the data began. A step that reaches into them is never refused: zlib
    // would wait for more data there. False once the stream is refused.
    bool take_after_end(const unsigned char *bytes, std::size_t size);

    // Output::followed: the inflater writes no more than `size` bytes. zlib stops at the first
    // step that would write past them, a copy or a stored block's bytes, and so does the walk.
    void limit_output(std::uint64_t size);

    // The next bytes the inflater wrote, before anything is done to them; Output::followed only.
    // False once the stream is refused.
    bool take_output(const unsigned char *bytes, std::size_t size);

    // What the blocks begun since the last call cost beyond their bytes, in the preview's work
    // units (PreviewInput::charge_work): ISA-L copies its fixed tables in for every fixed block,
    // and every dynamic header makes both inflaters and this walk build tables, some microseconds
    // for a dozen bytes. A stream of nothing but empty blocks is bounded by this.
    std::uint64_t take_block_work();

    // Measured on this machine (bench_thumbnail's block floods): 170 ns for an empty fixed or
    // stored block, 4.4 us for an empty dynamic one, at some 0.25 ns a unit. A fixed block is
    // charged a quarter more: at 720 units a busy hour took the fixed flood over its second.
    static constexpr std::uint64_t work_per_block = 900;
    static constexpr std::uint64_t work_per_dynamic_block = 20000;

private:
    struct Walk;
    std::unique_ptr<Walk> walk_;
};
