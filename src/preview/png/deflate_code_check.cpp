// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/png/deflate_code_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

constexpr int max_code_bits = 15;

// A step of the walk (a block header, or one literal or length/distance pair) reads at most this
// many bytes: a dynamic header of 74 bits and 316 lengths at most 14 bits each, and a refill of
// eight bytes ahead. A step starts only with this many bytes at hand, or at the stream's end.
constexpr std::size_t step_bytes = 640;

constexpr std::array<std::uint8_t, 19> code_length_order = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
constexpr std::array<std::uint8_t, 29> length_extra_bits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> distance_extra_bits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                              6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

constexpr int literal_lengths = 286; // the most a dynamic block declares; 286 and 287 are never valid
constexpr int distances = 30;        // likewise; 30 and 31 are never valid
constexpr int end_of_block = 256;

enum class CodeKind { code_lengths, literal_lengths, distances };

using LengthCounts = std::array<int, max_code_bits + 1>;

// How many codes there are of each length. Neighbouring lengths are often equal, so they are
// counted in four tallies in turn: one tally would make each count wait for the one before.
LengthCounts count_lengths(const std::uint8_t *lengths, int count)
{
    std::array<LengthCounts, 4> tallies{};
    int i = 0;
    for (; i + 4 <= count; i += 4)
        for (int t = 0; t < 4; ++t)
            ++tallies[std::size_t(t)][lengths[i + t]];
    for (; i < count; ++i)
        ++tallies[0][lengths[i]];
    LengthCounts per_length{};
    for (std::size_t length = 0; length < per_length.size(); ++length)
        per_length[length] = tallies[0][length] + tallies[1][length] + tallies[2][length] + tallies[3][length];
    return per_length;
}

// zlib's rule (inflate_table in inftrees.c): no code is over-full; an incomplete code is allowed
// only for literals/lengths and distances, and only when it is a single code of one bit. An empty
// distance code is allowed too (a block that then uses a distance is refused when it does).
// An empty code-length code makes zlib read every length as zero and refuse the block.
bool zlib_takes(const std::uint8_t *lengths, int count, CodeKind kind)
{
    const LengthCounts per_length = count_lengths(lengths, count);
    int longest = max_code_bits;
    while (longest > 0 && per_length[std::size_t(longest)] == 0)
        --longest;
    if (longest == 0)
        return kind == CodeKind::distances;
    int left = 1;
    for (int length = 1; length <= max_code_bits; ++length) {
        left = left * 2 - per_length[std::size_t(length)];
        if (left < 0)
            return false;
    }
    return left == 0 || (kind != CodeKind::code_lengths && longest == 1);
}

constexpr std::array<std::uint8_t, 256> reversed_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned bit = 0; bit < 8; ++bit)
            table[byte] |= std::uint8_t((byte >> bit & 1u) << (7 - bit));
    return table;
}();

// Calls `take(symbol, length, reversed)` for each symbol that has a code, with its canonical
// code reversed: codes are sent first bit first, so tables are indexed by the code reversed.
// Kept out of line, with `take` in it, so that the fuzzer's coverage can leave it out
// (fuzz/coverage_ignorelist.txt, with the rest of building tables): filling a table runs up to
// 3000 steps per block, whatever the code.
template<typename Take>
[[gnu::noinline]] void for_each_code(const std::uint8_t *lengths, int count, Take take)
{
    LengthCounts per_length = count_lengths(lengths, count);
    per_length[0] = 0;
    std::array<int, max_code_bits + 1> next_code{};
    for (int length = 1, code = 0; length <= max_code_bits; ++length) {
        code = (code + per_length[std::size_t(length - 1)]) << 1;
        next_code[std::size_t(length)] = code;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0)
            continue;
        const unsigned code = unsigned(next_code[std::size_t(length)]++);
        const unsigned reversed
            = unsigned(reversed_bytes[code & 0xff] << 8 | reversed_bytes[code >> 8]) >> (16 - length);
        take(symbol, length, reversed);
    }
}

// Sets table[first], table[first + step], … below `size` to `entry`: the entries of every bit
// pattern that starts with one code.
void fill_every(std::uint32_t *table, unsigned size, unsigned first, unsigned step, std::uint32_t entry)
{
    for (unsigned i = first; i < size; i += step)
        table[i] = entry;
}

// The code-length code's decoding table: its codes are at most 7 bits long, so one lookup under
// 7 bits decodes any of them. An entry holds the symbol (bits 0 to 4) and its code's length (bits
// 5 to 7); length 0 is a bit pattern no code starts with.
struct CodeLengthTable
{
    static constexpr int bits = 7;
    std::array<std::uint8_t, std::size_t(1) << bits> entries;
};

// A walking table of the literal/length or the distance code. The walk needs no symbol, only how
// many bits each step takes and what kind of step it is, so an entry holds that count with the
// extra bits after the code already in it:
// - bits 0 to 5: the bits the step takes, 0 where no code starts, or where the symbol has no
//   meaning (286, 287, 30, 31): the walk refuses the stream there, and such a symbol's entry
//   holds its code's length in bits 8 to 11, the bits zlib reads before it refuses;
// - bits 6 and 7: the kind: literals, a length, the end of the block, or a link to a second table
//   (bits 8 on) for the codes longer than the first table's bits;
// - what the step makes, where the walk follows the inflater's output: see literal_entry().
// A walk that does not follow the output joins literals: a literal entry of the first table then
// takes every literal whose code lies wholly in its bits, two or three short ones in one lookup.
namespace step {
constexpr std::uint32_t bits_mask = 0x3f;
constexpr std::uint32_t kind_mask = 0xc0;
constexpr std::uint32_t literals = 0x00;
constexpr std::uint32_t length = 0x40;
constexpr std::uint32_t end_of_block = 0x80;
constexpr std::uint32_t link = 0xc0;
} // namespace step

template<int primary_bits, int symbols>
struct WalkTable
{
    static constexpr int sub_bits = max_code_bits - primary_bits;
    static constexpr std::uint32_t primary_mask = (1u << primary_bits) - 1;
    // A complete code has at least two codes under each first part longer than primary_bits.
    static constexpr int max_sub_tables = symbols / 2;

    std::array<std::uint32_t, std::size_t(1) << primary_bits> primary;
    std::array<std::uint32_t, std::size_t(max_sub_tables) << sub_bits> sub;

    // The entry for the bits at the bottom of `buffer`.
    std::uint32_t lookup(std::uint64_t buffer) const
    {
        const std::uint32_t entry = primary[buffer & primary_mask];
        if ((entry & step::kind_mask) != step::link)
            return entry;
        return sub[(std::size_t(entry >> 8) << sub_bits) | (buffer >> primary_bits & ((1u << sub_bits) - 1))];
    }

    // `lengths` passed zlib_takes(); `entry_of(symbol, length, reversed)` gives a code's entry
    // (and may note the code). False only for a code that needs more second tables than a
    // complete one can.
    template<typename EntryOf>
    bool build(const std::uint8_t *lengths, int count, EntryOf entry_of)
    {
        primary.fill(0);
        int sub_tables = 0;
        bool fits = true;
        for_each_code(lengths, count, [&](int symbol, int length, unsigned reversed) {
            const std::uint32_t entry = entry_of(symbol, length, reversed);
            if (length <= primary_bits) {
                fill_every(primary.data(), unsigned(primary.size()), reversed, 1u << length, entry);
                return;
            }
            std::uint32_t &head = primary[reversed & primary_mask];
            if ((head & step::kind_mask) != step::link) {
                if (sub_tables == max_sub_tables) {
                    fits = false;
                    return;
                }
                head = step::link | std::uint32_t(sub_tables++) << 8;
                std::fill_n(sub.begin() + (std::ptrdiff_t(head >> 8) << sub_bits), 1 << sub_bits, 0);
            }
            const std::size_t base = std::size_t(head >> 8) << sub_bits;
            fill_every(sub.data() + base, 1u << sub_bits, reversed >> primary_bits, 1u << (length - primary_bits),
                       entry);
        });
        return fits;
    }

    // Lets each literal entry of the first table take the literals after it whose codes lie
    // wholly within its bits. Each code's own entry is looked up in the table as built, under the
    // bits that follow the ones already taken; only its low bits are known, so it counts only if
    // it is no longer than they are.
    void join_literals()
    {
        for (std::uint32_t i = 0; i < primary.size(); ++i) {
            if ((primary[i] & step::kind_mask) != step::literals || (primary[i] & step::bits_mask) == 0)
                continue;
            std::uint32_t taken = primary[i] & step::bits_mask;
            for (;;) {
                const std::uint32_t next = primary[(i >> taken) & primary_mask];
                const std::uint32_t next_bits = next & step::bits_mask;
                if ((next & step::kind_mask) != step::literals || next_bits == 0
                    || taken + next_bits > std::uint32_t(primary_bits))
                    break;
                taken += next_bits;
            }
            primary[i] = taken;
        }
    }
};

constexpr int literal_primary_bits = 11;
constexpr int distance_primary_bits = 10;
using LiteralTable = WalkTable<literal_primary_bits, 288>;
using DistanceTable = WalkTable<distance_primary_bits, 32>;

constexpr std::array<std::uint16_t, 29> length_base = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};

// A literal's entry holds the literal (bits 8 to 15); a length's its base (bits 8 to 16), its
// extra bits (17 to 19) and its code's own length (20 to 23).
std::uint32_t literal_entry(int symbol, int length)
{
    if (symbol < end_of_block)
        return std::uint32_t(length) | step::literals | std::uint32_t(symbol) << 8;
    if (symbol == end_of_block)
        return std::uint32_t(length) | step::end_of_block;
    if (symbol >= literal_lengths)
        return std::uint32_t(length) << 8;
    const std::uint32_t extra = length_extra_bits[std::size_t(symbol - 257)];
    return (std::uint32_t(length) + extra) | step::length | std::uint32_t(length_base[std::size_t(symbol - 257)]) << 8
           | extra << 17 | std::uint32_t(length) << 20;
}

std::uint32_t distance_entry(int symbol, int length)
{
    if (symbol >= distances)
        return std::uint32_t(length) << 8;
    return std::uint32_t(length) + distance_extra_bits[std::size_t(symbol)];
}

// Builds the code-length code's table; `lengths` passed zlib_takes().
void build_code_length_table(CodeLengthTable &table, const std::uint8_t *lengths, int count)
{
    table.entries.fill(0);
    for_each_code(lengths, count, [&](int symbol, int length, unsigned reversed) {
        for (unsigned i = reversed; i < table.entries.size(); i += 1u << length)
            table.entries[i] = std::uint8_t(symbol | length << 5);
    });
}

// Takes `size` bits that are in the buffer of `count` bits.
std::uint32_t take_buffered(std::uint64_t &buffer, int &count, int size)
{
    const auto value = std::uint32_t(buffer & ((std::uint64_t(1) << size) - 1));
    buffer >>= size;
    count -= size;
    return value;
}

} // namespace

struct DeflateCodeCheck::Walk
{
    enum class Stage { stream_header, block_header, coded, stored, done, refused };

    // A literal's code as it stands at the bottom of the bit buffer; a literal without a code has
    // a mask of 0 and a code of 1, which no bits match.
    struct LiteralCode
    {
        std::uint16_t code = 1;
        std::uint16_t mask = 0;
        int length = 0;
    };

    // The buffers grow to what the walk holds at most (a piece of the stream and a step's bytes;
    // a batch of rows of output) and stay at that size: a small file's preview never pays for a
    // large one's.
    explicit Walk(bool follows) : follows_output(follows) {}

    // The stream's bytes taken and not yet walked over, from `begin`; pending[0] is the
    // stream's byte pending_start.
    std::vector<unsigned char> pending;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint64_t pending_start = 0;
    std::uint64_t bits = 0;
    int bit_count = 0;
    // Where the stream's data ends and take_after_end()'s bytes begin, in bits.
    std::uint64_t data_end_bit = std::numeric_limits<std::uint64_t>::max();

    // The inflater's output at hand, walked over up to output_begin: the caller's bytes while
    // take_output() walks them, else what the walk left of them, kept in `kept`. output_owed:
    // bytes that a length or a stored block has passed over before they came. output[0] is the
    // output's byte output_start; zlib writes no more than output_limit bytes.
    struct OutputAtHand
    {
        const unsigned char *bytes = nullptr;
        std::size_t count = 0;
        unsigned char operator[](std::size_t i) const { return bytes[i]; }
        std::size_t size() const { return count; }
        const unsigned char *data() const { return bytes; }
    };
    const bool follows_output;
    OutputAtHand output;
    std::vector<unsigned char> kept;
    std::size_t output_begin = 0;
    std::uint64_t output_owed = 0;
    std::uint64_t output_start = 0;
    std::uint64_t output_limit = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t block_work = 0; // not yet taken by take_block_work()
    Stage stage = Stage::stream_header;
    bool final_block = false;
    std::uint32_t stored_left = 0;
    bool fixed_tables = false;
    CodeLengthTable code_length_table;
    LiteralTable literals;
    DistanceTable distances_table;
    std::array<LiteralCode, 256> literal_codes;
    // How many literals walk_symbols_at_hand() checks in a run after each refill: as many as a
    // refill's bits hold at the block's longest literal code, at most max_literal_run.
    static constexpr int refilled_bits = 56;
    static constexpr int max_literal_run = 7;
    int literal_run = 1;

    // Tops the bit buffer up to at least 56 bits. Eight bytes are loaded at once where they are
    // at hand; the bits past bit_count are then the stream's next bits, which the next load ORs
    // in again unchanged.
    void refill()
    {
        if (end - begin >= 8) {
            std::uint64_t next;
            std::memcpy(&next, pending.data() + begin, 8);
            bits |= next << bit_count;
            begin += std::size_t(63 - bit_count) >> 3;
            bit_count |= 56;
            return;
        }
        // A step starts only with step_bytes at hand, so that this never runs short.
        while (bit_count <= 56 && begin < end) {
            bits |= std::uint64_t(pending[begin++]) << bit_count;
            bit_count += 8;
        }
    }

    std::uint32_t take_bits(int count)
    {
        if (bit_count < count)
            refill();
        return take_buffered(bits, bit_count, count);
    }

    // The next code-length symbol, or -1 where no code starts.
    int decode_code_length()
    {
        if (bit_count < CodeLengthTable::bits)
            refill();
        const std::uint8_t entry = code_length_table.entries[bits & ((1u << CodeLengthTable::bits) - 1)];
        const int length = entry >> 5;
        if (length == 0)
            return -1;
        take_buffered(bits, bit_count, length);
        return entry & 0x1f;
    }

    // Builds the walking tables of a block; false where a code needs more second tables than a
    // complete one can (an over-full code, which zlib_takes() refused before).
    bool build_tables(const std::uint8_t *literal_lengths_of, int literal_count, const std::uint8_t *distance_lengths,
                      int distance_count)
    {
        // Where the walk follows the output, the literals' codes are noted as the table is built.
        if (follows_output)
            literal_codes.fill(LiteralCode{});
        int longest = 1;
        const auto literal_step = [&](int symbol, int length, unsigned reversed) {
            if (follows_output && symbol < end_of_block) {
                literal_codes[std::size_t(symbol)]
                    = LiteralCode{std::uint16_t(reversed), std::uint16_t((1u << length) - 1), length};
                longest = std::max(longest, length);
            }
            return literal_entry(symbol, length);
        };
        const auto distance_step = [](int symbol, int length, unsigned) { return distance_entry(symbol, length); };
        if (!literals.build(literal_lengths_of, literal_count, literal_step)
            || !distances_table.build(distance_lengths, distance_count, distance_step))
            return false;
        if (follows_output)
            literal_run = std::min(max_literal_run, refilled_bits / longest);
        else
            literals.join_literals();
        return true;
    }

    // Refuses the stream, unless the bits that decide it reach past its data's end: zlib would
    // wait there for more, so the walk ends without a verdict. Those bits are the ones taken,
    // and `more_bits` past them for a symbol the walk judges before it takes it. In
    // walk_symbols_at_hand() the members lag behind the bits taken, by the steps walked since it
    // began; that is no matter, as the data's end is only ever met after the last row, where a
    // step that writes stops the walk: a run of steps there is one step long.
    bool refuse(std::uint32_t more_bits = 0)
    {
        const std::uint64_t taken_bits = (pending_start + begin) * 8 - std::uint64_t(bit_count);
        stage = taken_bits + more_bits > data_end_bit ? Stage::done : Stage::refused;
        return false;
    }

    // Whether the output at `out` lies where zlib writes nothing: it stops at the first byte
    // it would write there, before it checks anything that follows.
    bool past_output_limit(std::size_t out) const { return output_start + out + output_owed >= output_limit; }

    // Ends the walk without a verdict, where zlib stops.
    bool stop()
    {
        stage = Stage::done;
        return false;
    }

    // May a step start: enough bytes at hand for the longest.
    bool may_step() const { return end - begin >= step_bytes; }

    void block_ended() { stage = final_block ? Stage::done : Stage::block_header; }

    std::size_t output_at_hand() const { return output.size() - output_begin; }

    // Passes over `size` bytes of the output, those that have not come yet included.
    void pass_output(std::size_t size)
    {
        const std::size_t here = std::min(size, output_at_hand());
        output_begin += here;
        output_owed += size - here;
    }

    bool read_block_header()
    {
        final_block = take_bits(1) != 0;
        const std::uint32_t type = take_bits(2);
        block_work += type == 2 ? work_per_dynamic_block : work_per_block;
        switch (type) {
        case 0: {
            take_bits(bit_count % 8);
            const std::uint32_t length = take_bits(16);
            if (length != (~take_bits(16) & 0xffffu))
                return refuse();
            stored_left = length;
            stage = Stage::stored;
            return true;
        }
        case 1:
            if (!fixed_tables) {
                std::array<std::uint8_t, 288> lengths;
                std::fill(lengths.begin(), lengths.begin() + 144, 8);
                std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
                std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
                std::fill(lengths.begin() + 280, lengths.end(), 8);
                const std::array<std::uint8_t, 32> distance_lengths = [] {
                    std::array<std::uint8_t, 32> fives;
                    fives.fill(5);
                    return fives;
                }();
                build_tables(lengths.data(), int(lengths.size()), distance_lengths.data(), int(distance_lengths.size()));
                fixed_tables = true;
            }
            stage = Stage::coded;
            return true;
        case 2:
            fixed_tables = false;
            return read_dynamic_header();
        default:
            return refuse();
        }
    }

    bool read_dynamic_header()
    {
        const int literal_count = int(take_bits(5)) + 257;
        const int distance_count = int(take_bits(5)) + 1;
        const int code_length_count = int(take_bits(4)) + 4;
        if (literal_count > literal_lengths || distance_count > distances)
            return refuse();
        std::array<std::uint8_t, code_length_order.size()> code_lengths{};
        for (int i = 0; i < code_length_count; ++i)
            code_lengths[code_length_order[std::size_t(i)]] = std::uint8_t(take_bits(3));
        if (!zlib_takes(code_lengths.data(), int(code_lengths.size()), CodeKind::code_lengths))
            return refuse();
        build_code_length_table(code_length_table, code_lengths.data(), int(code_lengths.size()));

        std::array<std::uint8_t, literal_lengths + distances> lengths{};
        const int total = literal_count + distance_count;
        for (int have = 0; have < total;) {
            const int symbol = decode_code_length();
            if (symbol < 0)
                return refuse();
            if (symbol < 16) {
                lengths[std::size_t(have++)] = std::uint8_t(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            int copies = 0;
            if (symbol == 16) {
                // zlib reads the count before it finds nothing to repeat.
                copies = 3 + int(take_bits(2));
                if (have == 0)
                    return refuse();
                repeated = lengths[std::size_t(have - 1)];
            } else if (symbol == 17) {
                copies = 3 + int(take_bits(3));
            } else {
                copies = 11 + int(take_bits(7));
            }
            if (have + copies > total)
                return refuse();
            std::fill_n(lengths.begin() + have, copies, repeated);
            have += copies;
        }
        if (lengths[end_of_block] == 0 || !zlib_takes(lengths.data(), literal_count, CodeKind::literal_lengths)
            || !zlib_takes(lengths.data() + literal_count, distance_count, CodeKind::distances)
            || !build_tables(lengths.data(), literal_count, lengths.data() + literal_count, distance_count))
            return refuse();
        stage = Stage::coded;
        return true;
    }

    // Symbols up to the block's end, or while bytes are at hand, the bit buffer kept in
    // registers: this loop runs once per step of the image data. One refill gives the 48 bits
    // that a literal/length code, its extra bits, a distance code and its extra bits take at
    // most. Where the walk follows the output, each literal the output shows next is checked
    // against the bits at once, without decoding them: the check does not wait for the table
    // lookup that decoding would, so a run of literals costs a shift each.
    bool walk_symbols_at_hand()
    {
        std::uint64_t buffer = bits;
        int count = bit_count;
        std::size_t at = begin;
        std::size_t out = output_begin;
        const unsigned char *bytes = pending.data();
        const unsigned char *made = output.data();
        const std::size_t made_end = output.size();
        bool more = true;
        while (more && end - at >= step_bytes) {
            std::uint64_t next;
            std::memcpy(&next, bytes + at, 8);
            buffer |= next << count;
            at += std::size_t(63 - count) >> 3;
            count |= 56;
            if (follows_output) {
                // A run of as many literals as the bits at hand hold at their longest, checked
                // without counting bits: a check that stopped where the bits ran out would stop
                // at a different literal every time, and mispredict.
                if (made_end - out >= std::size_t(literal_run)) {
                    int checked = 0;
                    for (; checked < literal_run; ++checked) {
                        const LiteralCode &literal = literal_codes[made[out]];
                        if ((buffer & literal.mask) != literal.code)
                            break;
                        buffer >>= literal.length;
                        count -= literal.length;
                        ++out;
                    }
                    if (checked == literal_run || count < 48)
                        continue;
                }
                // Where the output at hand is shorter than a run, its literals are walked one at
                // a time.
            }
            more = walk_one_step(buffer, count, out);
        }
        bits = buffer;
        bit_count = count;
        begin = at;
        output_begin = out;
        return stage != Stage::refused;
    }

    // Literals, or a length and its distance, or the block's end, from at least 48 buffered bits;
    // `out` is where the walk stands in the output. False at the block's end, when refused, or
    // where the walk follows the output and the literal's byte has not come yet.
    [[gnu::always_inline]] bool walk_one_step(std::uint64_t &buffer, int &count, std::size_t &out)
    {
        const std::uint32_t entry = literals.lookup(buffer);
        const int taken = int(entry & step::bits_mask);
        if (taken == 0)
            return refuse(std::max(1u, entry >> 8 & 0x0f));
        const std::uint32_t kind = entry & step::kind_mask;
        if (kind == step::literals) {
            if (follows_output) {
                if (out == output.size())
                    return false;
                // The inflater wrote another byte than the code says: it and zlib disagree.
                if (output[out] != (entry >> 8 & 0xff))
                    return refuse();
                ++out;
            }
            buffer >>= taken;
            count -= taken;
            return true;
        }
        if (kind == step::end_of_block) {
            buffer >>= taken;
            count -= taken;
            block_ended();
            return false;
        }
        const int code_bits = int(entry >> 20 & 0x0f);
        const std::uint32_t length = (entry >> 8 & 0x1ff)
                                     + (std::uint32_t(buffer >> code_bits) & ((1u << (entry >> 17 & 0x07)) - 1));
        buffer >>= taken;
        count -= taken;
        const std::uint32_t distance_step = distances_table.lookup(buffer);
        const int distance_taken = int(distance_step & step::bits_mask);
        if (distance_taken == 0)
            return refuse(std::uint32_t(taken) + std::max(1u, distance_step >> 8 & 0x0f));
        if (follows_output && past_output_limit(out))
            return stop();
        buffer >>= distance_taken;
        count -= distance_taken;
        if (follows_output) {
            output_begin = out;
            pass_output(length);
            out = output_begin;
        }
        return true;
    }

    void skip_stored()
    {
        if (stored_left > 0 && follows_output && past_output_limit(output_begin)) {
            stop();
            return;
        }
        while (stored_left > 0 && bit_count >= 8) {
            take_bits(8);
            --stored_left;
            if (follows_output)
                pass_output(1);
        }
        if (stored_left == 0)
            return block_ended();
        // The bytes are passed over unread: the buffer's bits past bit_count no longer follow.
        bits = 0;
        const std::size_t skipped = std::min<std::size_t>(stored_left, end - begin);
        // bit_count is 0 here: the block's bytes start at a byte boundary.
        begin += skipped;
        stored_left -= std::uint32_t(skipped);
        if (follows_output)
            pass_output(skipped);
        if (stored_left == 0)
            block_ended();
    }

    // Walks as far as the bytes at hand allow.
    void run()
    {
        for (;;) {
            switch (stage) {
            case Stage::done:
            case Stage::refused:
                return;
            case Stage::stored:
                skip_stored();
                if (stage == Stage::stored)
                    return;
                break;
            case Stage::coded:
                if (!walk_symbols_at_hand() || stage == Stage::coded)
                    return;
                break;
            case Stage::stream_header:
                if (!may_step())
                    return;
                // Its rules are checked by the reader. The window it declares limits nothing:
                // zlib, as libspng sets it up, keeps 32 KiB whatever the stream declares.
                take_bits(16);
                stage = Stage::block_header;
                break;
            case Stage::block_header:
                if (!may_step() || !read_block_header())
                    return;
                break;
            }
        }
    }
};

DeflateCodeCheck::DeflateCodeCheck(Output output) : walk_(new Walk(output == Output::followed)) {}

DeflateCodeCheck::~DeflateCodeCheck() = default;

bool DeflateCodeCheck::take(const unsigned char *bytes, std::size_t size)
{
    Walk &walk = *walk_;
    if (walk.stage == Walk::Stage::done || walk.stage == Walk::Stage::refused)
        return walk.stage != Walk::Stage::refused;
    // What was walked over goes once it is most of the buffer.
    if (walk.begin > walk.pending.size() / 2) {
        walk.pending.erase(walk.pending.begin(), walk.pending.begin() + std::ptrdiff_t(walk.begin));
        walk.pending_start += walk.begin;
        walk.end -= walk.begin;
        walk.begin = 0;
    }
    walk.pending.insert(walk.pending.end(), bytes, bytes + size);
    walk.end = walk.pending.size();
    walk.run();
    return walk.stage != Walk::Stage::refused;
}

bool DeflateCodeCheck::take_after_end(const unsigned char *bytes, std::size_t size)
{
    Walk &walk = *walk_;
    walk.data_end_bit = std::min(walk.data_end_bit, (walk.pending_start + walk.end) * 8);
    return take(bytes, size);
}

void DeflateCodeCheck::limit_output(std::uint64_t size)
{
    walk_->output_limit = size;
}

bool DeflateCodeCheck::take_output(const unsigned char *bytes, std::size_t size)
{
    Walk &walk = *walk_;
    // What was walked over goes; the rest is kept, and stands before the new bytes.
    walk.output_start += walk.output_begin;
    walk.kept.erase(walk.kept.begin(), walk.kept.begin() + std::ptrdiff_t(walk.output_begin));
    walk.output_begin = 0;
    const std::size_t owed = std::size_t(std::min<std::uint64_t>(walk.output_owed, size));
    if (owed > 0) {
        // The walk stands past all the output it held: the bytes it passed over go with it.
        walk.output_start += walk.kept.size() + owed;
        walk.kept.clear();
        walk.output_owed -= owed;
        bytes += owed;
        size -= owed;
    }
    // The caller's bytes are walked where they are unless some are kept; only what the walk
    // leaves of them is copied.
    if (walk.kept.empty()) {
        walk.output = {bytes, size};
    } else {
        walk.kept.insert(walk.kept.end(), bytes, bytes + size);
        walk.output = {walk.kept.data(), walk.kept.size()};
    }
    walk.run();
    if (walk.output.bytes == bytes) {
        walk.output_start += walk.output_begin;
        walk.kept.assign(bytes + walk.output_begin, bytes + size);
        walk.output_begin = 0;
    }
    walk.output = {walk.kept.data(), walk.kept.size()};
    return walk.stage != Walk::Stage::refused;
}

std::uint64_t DeflateCodeCheck::take_block_work()
{
    return std::exchange(walk_->block_work, 0);
}
