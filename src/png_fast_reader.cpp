// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// Written by hand because no Debian library decodes PNG with a fast inflate: libpng and libspng
// both inflate with zlib, the slowest inflate in Debian, which is most of their decode time.
// ISA-L inflates the same streams two to three times faster; this file is only the PNG around it.

#include "png_fast_reader.h"

#include "deflate_code_check.h"
#include "png_thumbnail.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

// PNG's own limit on a chunk's length, and on the width and height.
constexpr std::uint32_t max_png_number = 0x7fffffffu;

// Reads are this large: few system calls, and the buffer stays in the cache.
constexpr std::size_t input_buffer_bytes = std::size_t(128) << 10;

// Inflated rows are unfiltered in batches of about this size: ISA-L is fastest with room to write,
// and below malloc's mmap threshold (128 KiB) the batch comes from the heap, not as fresh pages
// that each cost a fault on every preview.
constexpr std::size_t batch_bytes = std::size_t(96) << 10;

// Behind a chunk passed over by a seek often comes another: reading a whole buffer there would
// cost more than the seek saved. Enough for the next chunk's header is read; a file of many
// such chunks is declined, and libspng's walk over it then does nearly all the reading.
constexpr std::size_t read_after_skip = 64;

constexpr std::array<unsigned char, 8> png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

constexpr std::uint32_t chunk_type(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
           | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

constexpr std::uint32_t ihdr = chunk_type("IHDR");
constexpr std::uint32_t idat = chunk_type("IDAT");
constexpr std::uint32_t iend = chunk_type("IEND");

// The ancillary chunks libspng reads and may refuse (a bad value, a duplicate, a wrong place, too
// many of them), and tRNS, which changes the pixels: a file with any of them is left to libspng.
constexpr std::array<std::uint32_t, 19> interpreted_chunks = {
    chunk_type("bKGD"), chunk_type("cICP"), chunk_type("eXIf"), chunk_type("hIST"), chunk_type("iCCP"),
    chunk_type("iTXt"), chunk_type("oFFs"), chunk_type("pCAL"), chunk_type("sBIT"), chunk_type("sCAL"),
    chunk_type("sPLT"), chunk_type("sTER"), chunk_type("tEXt"), chunk_type("tRNS"), chunk_type("zTXt"),
    chunk_type("acTL"), chunk_type("fcTL"), chunk_type("fdAT"), chunk_type("mDCv"),
};

// Chunks of a fixed size that most real files carry and that libspng 0.7.3 reads but never
// refuses a file for: a bad value, a bad CRC, a repeat or a late place only makes it drop the
// chunk, in any number. They are passed over like unknown chunks when they have their size;
// one of another size is left to libspng, though libspng takes that too.
struct FixedSizeChunk
{
    std::uint32_t type;
    std::uint32_t length;
};
constexpr std::array<FixedSizeChunk, 5> fixed_size_chunks = {{
    {chunk_type("gAMA"), 4},
    {chunk_type("cHRM"), 32},
    {chunk_type("sRGB"), 1},
    {chunk_type("pHYs"), 9},
    {chunk_type("tIME"), 7},
}};

std::uint32_t big_endian(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

std::uint32_t crc_of(std::uint32_t crc, const unsigned char *bytes, std::size_t size)
{
    return crc32_gzip_refl(crc, bytes, size);
}

bool is_letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_critical(std::uint32_t type)
{
    return (type & 0x20000000u) == 0;
}

// The file through one buffer.
class Input
{
public:
    explicit Input(int fd) : fd_(fd), buffer_(input_buffer_bytes) {}

    // The seeks made so far.
    std::uint64_t seeks() const { return seeks_; }

    const unsigned char *data() const { return buffer_.data() + begin_; }
    std::size_t available() const { return end_ - begin_; }
    void take(std::size_t size) { begin_ += size; }

    // Passes over `size` bytes: those in the buffer are dropped, the rest skipped in the file.
    bool skip(std::size_t size)
    {
        const std::size_t dropped = std::min(available(), size);
        take(dropped);
        if (dropped == size)
            return true;
        ++seeks_;
        after_skip_ = true;
        return ::lseek(fd_, off_t(size - dropped), SEEK_CUR) >= 0;
    }

    // Makes at least `size` bytes (at most the buffer's size) available; false at the file's
    // end or on a failed read.
    bool need(std::size_t size)
    {
        if (available() >= size)
            return true;
        std::memmove(buffer_.data(), data(), available());
        end_ = available();
        begin_ = 0;
        while (end_ < size) {
            std::size_t wanted = buffer_.size() - end_;
            if (after_skip_)
                wanted = std::min(wanted, std::max(read_after_skip, size - end_));
            const ssize_t got = ::read(fd_, buffer_.data() + end_, wanted);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            after_skip_ = false;
            end_ += std::size_t(got);
        }
        return true;
    }

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t seeks_ = 0;
    bool after_skip_ = false;
};

struct Chunk
{
    std::uint32_t length = 0;
    std::uint32_t type = 0;
    std::uint32_t crc = 0; // of what has been read of it so far
};

// Rows are unfiltered in place; `prior` is the row above, all zero above the first. `bpp` is the
// bytes per pixel, a constant so that each loop is compiled for its own pixel size.
template<int bpp>
bool unfilter(unsigned char filter, unsigned char *row, const unsigned char *prior, std::size_t size)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (std::size_t i = bpp; i < size; ++i)
            row[i] = std::uint8_t(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (std::size_t i = 0; i < size; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        return true;
    case 3:
        for (std::size_t i = 0; i < bpp; ++i)
            row[i] = std::uint8_t(row[i] + (prior[i] >> 1));
        for (std::size_t i = bpp; i < size; ++i)
            row[i] = std::uint8_t(row[i] + ((row[i - bpp] + prior[i]) >> 1));
        return true;
    case 4:
        for (std::size_t i = 0; i < bpp; ++i)
            row[i] = std::uint8_t(row[i] + prior[i]);
        for (std::size_t i = bpp; i < size; ++i) {
            const int a = row[i - bpp];
            const int b = prior[i];
            const int c = prior[i - bpp];
            const int pa = std::abs(b - c);
            const int pb = std::abs(a - c);
            const int pc = std::abs(a + b - 2 * c);
            const int predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            row[i] = std::uint8_t(row[i] + predictor);
        }
        return true;
    default:
        return false;
    }
}

using Unfilter = bool (*)(unsigned char, unsigned char *, const unsigned char *, std::size_t);

Unfilter unfilter_for(int channels)
{
    switch (channels) {
    case 1:
        return unfilter<1>;
    case 2:
        return unfilter<2>;
    case 3:
        return unfilter<3>;
    default:
        return unfilter<4>;
    }
}

} // namespace

struct PngFastReader::State
{
    explicit State(int fd) : input(fd) {}

    Input input;
    Chunk chunk;
    std::uint64_t chunks = 0;
    bool too_many_chunks = false;
    std::uint64_t idat_bytes = 0;
    std::uint64_t idat_byte_limit = 0;
    bool header_read = false;
    bool image_data_ended = false; // the chunk in `chunk` follows the image data
    std::array<unsigned char, 2> zlib_header{};
    std::uint64_t stream_bytes = 0;
    std::unique_ptr<inflate_state> inflate;
    // Sees every byte of the stream before ISA-L does, so that a stream zlib would refuse is
    // declined before its rows are inflated.
    // Made with the inflate state, so that a file declined from its header costs neither.
    std::unique_ptr<DeflateCodeCheck> code_check;
    std::size_t checked_bytes = 0; // of those at input.data()

    // Reads the next chunk's length and type into `chunk`.
    bool next_chunk()
    {
        if (++chunks > max_chunk_count) {
            too_many_chunks = true;
            return false;
        }
        if (!input.need(8))
            return false;
        const unsigned char *bytes = input.data();
        chunk.length = big_endian(bytes);
        chunk.type = big_endian(bytes + 4);
        if (chunk.length > max_png_number || !std::all_of(bytes + 4, bytes + 8, is_letter))
            return false;
        // A lower-case third letter is reserved; what decoders make of it differs.
        if ((chunk.type & 0x2000u) != 0)
            return false;
        chunk.crc = crc_of(0, bytes + 4, 4);
        input.take(8);
        return true;
    }

    bool check_crc()
    {
        if (!input.need(4) || big_endian(input.data()) != chunk.crc)
            return false;
        input.take(4);
        return true;
    }

    // Reads a chunk whole (it fits the buffer) and checks its CRC; its data stays at input.data()
    // until the next read.
    const unsigned char *read_small_chunk()
    {
        if (!input.need(std::size_t(chunk.length) + 4))
            return nullptr;
        const unsigned char *data = input.data();
        chunk.crc = crc_of(chunk.crc, data, chunk.length);
        input.take(chunk.length);
        return check_crc() ? data : nullptr;
    }

    // An ancillary chunk that libspng would pass over: passed over here too, CRC and all, since
    // libspng does not check the CRC of a chunk it does not know either.
    bool skip_ancillary_chunk()
    {
        if (is_critical(chunk.type)
            || std::find(interpreted_chunks.begin(), interpreted_chunks.end(), chunk.type) != interpreted_chunks.end())
            return false;
        const auto fixed = std::find_if(fixed_size_chunks.begin(), fixed_size_chunks.end(),
                                        [&](const FixedSizeChunk &known) { return known.type == chunk.type; });
        if (fixed != fixed_size_chunks.end() && fixed->length != chunk.length)
            return false;
        return input.skip(std::size_t(chunk.length) + 4) && input.seeks() <= max_seek_count;
    }

    bool start_idat_chunk()
    {
        idat_bytes += chunk.length;
        return idat_bytes <= idat_byte_limit;
    }

    // Makes more image data available: the rest of the current IDAT chunk, or the next one. At
    // the end of the image data sets image_data_ended and leaves the next chunk in `chunk`.
    bool more_image_data()
    {
        while (chunk.length == 0) {
            if (!check_crc() || !next_chunk())
                return false;
            if (chunk.type != idat) {
                image_data_ended = true;
                return true;
            }
            if (!start_idat_chunk())
                return false;
        }
        return input.available() > 0 || input.need(1);
    }

    // Runs the inflater once over what is at hand of the current IDAT chunk. False when it failed
    // or could make no progress.
    bool inflate_step()
    {
        if (!image_data_ended && input.available() == 0 && chunk.length > 0 && !input.need(1))
            return false;
        inflate_state &s = *inflate;
        const std::uint32_t offered
            = image_data_ended ? 0 : std::uint32_t(std::min<std::size_t>(input.available(), chunk.length));
        if (offered > checked_bytes) {
            if (!code_check->take(input.data() + checked_bytes, offered - checked_bytes))
                return false;
            checked_bytes = offered;
        }
        s.next_in = const_cast<unsigned char *>(input.data());
        s.avail_in = offered;
        const std::uint32_t room = s.avail_out;
        if (isal_inflate(&s) != ISAL_DECOMP_OK)
            return false;
        const std::uint32_t consumed = offered - s.avail_in;
        const unsigned char *bytes = input.data();
        for (std::uint32_t i = 0; i < consumed && stream_bytes + i < 2; ++i)
            zlib_header[std::size_t(stream_bytes + i)] = bytes[i];
        if (stream_bytes < 2 && stream_bytes + consumed >= 2 && !zlib_header_is_sound())
            return false;
        stream_bytes += consumed;
        chunk.crc = crc_of(chunk.crc, bytes, consumed);
        chunk.length -= consumed;
        checked_bytes -= consumed;
        input.take(consumed);
        return consumed > 0 || s.avail_out != room;
    }

    // ISA-L takes a zlib header that declares a window over 32 KiB, which zlib, under libspng,
    // refuses; the header's other rules are checked here too, in the same place.
    bool zlib_header_is_sound() const
    {
        const unsigned method = zlib_header[0];
        const unsigned flags = zlib_header[1];
        return (method & 0x0f) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0 && (flags & 0x20) == 0;
    }

    // Fills `size` bytes of `out` with inflated image data.
    bool inflate_into(unsigned char *out, std::size_t size)
    {
        inflate_state &s = *inflate;
        s.next_out = out;
        s.avail_out = std::uint32_t(size);
        while (s.avail_out > 0) {
            if (s.block_state == ISAL_BLOCK_FINISH)
                return false;
            if (!image_data_ended && chunk.length == 0 && !more_image_data())
                return false;
            if (!inflate_step())
                return false;
        }
        return true;
    }

    // After the last row: the stream must end here, its Adler-32 checked, with no byte to spare.
    bool finish_stream()
    {
        inflate_state &s = *inflate;
        unsigned char spare = 0;
        while (s.block_state != ISAL_BLOCK_FINISH) {
            s.next_out = &spare;
            s.avail_out = 1;
            if (!image_data_ended && chunk.length == 0 && !more_image_data())
                return false;
            if (!inflate_step() || s.avail_out == 0)
                return false;
        }
        if (!code_check->finish())
            return false;
        if (image_data_ended)
            return true;
        if (chunk.length != 0 || !check_crc() || !next_chunk())
            return false;
        image_data_ended = true;
        return true;
    }

    // From the chunk after the image data to IEND.
    bool read_trailer()
    {
        for (;;) {
            if (chunk.type == iend)
                return chunk.length == 0 && check_crc();
            if (!skip_ancillary_chunk() || !next_chunk())
                return false;
        }
    }
};

PngFastReader::PngFastReader(int fd) : state_(std::make_unique<State>(fd)) {}

PngFastReader::~PngFastReader() = default;

bool PngFastReader::too_many_chunks() const
{
    return state_->too_many_chunks;
}

bool PngFastReader::read_header()
{
    State &state = *state_;
    Input &input = state.input;
    if (state.header_read || !input.need(png_signature.size())
        || !std::equal(png_signature.begin(), png_signature.end(), input.data()))
        return false;
    input.take(png_signature.size());
    if (!state.next_chunk() || state.chunk.type != ihdr || state.chunk.length != 13)
        return false;
    const unsigned char *fields = state.read_small_chunk();
    if (!fields)
        return false;
    PngFastHeader header;
    header.width = big_endian(fields);
    header.height = big_endian(fields + 4);
    const unsigned bit_depth = fields[8];
    header.colour_type = fields[9];
    const bool plain = fields[10] == 0 && fields[11] == 0 && fields[12] == 0;
    switch (header.colour_type) {
    case 0:
        header.channels = 1;
        break;
    case 2:
        header.channels = 3;
        break;
    case 4:
        header.channels = 2;
        break;
    case 6:
        header.channels = 4;
        break;
    default:
        return false;
    }
    if (header.width == 0 || header.height == 0 || header.width > max_png_number || header.height > max_png_number
        || bit_depth != 8 || !plain || header.width > max_image_width || header.height > max_image_height
        || std::uint64_t(header.width) * header.height > max_pixel_count)
        return false;
    header.row_bytes = std::size_t(header.width) * std::size_t(header.channels);
    const std::uint64_t raw_bytes = std::uint64_t(header.row_bytes + 1) * header.height;
    if (raw_bytes > max_decoded_bytes)
        return false;
    state.idat_byte_limit = max_image_data_bytes(raw_bytes);

    for (;;) {
        if (!state.next_chunk())
            return false;
        if (state.chunk.type == idat)
            break;
        if (!state.skip_ancillary_chunk())
            return false;
    }
    if (!state.start_idat_chunk())
        return false;
    state.header_read = true;
    header_ = header;
    return true;
}

bool PngFastReader::read_rows(const std::function<void(const unsigned char *row)> &take_row)
{
    State &state = *state_;
    if (!state.header_read || state.inflate)
        return false;
    // Left unfilled: isal_inflate_init() sets every field ISA-L reads before it writes, and
    // zeroing the 90 KiB of tables and history cost every preview a page fault a page.
    state.inflate.reset(new inflate_state);
    isal_inflate_init(state.inflate.get());
    state.code_check = std::make_unique<DeflateCodeCheck>();
    state.inflate->crc_flag = ISAL_ZLIB;

    const std::size_t row_bytes = header_.row_bytes;
    const std::size_t stride = row_bytes + 1;
    const std::size_t rows_per_batch = std::max<std::size_t>(1, batch_bytes / stride);
    // Each byte is inflated before it is read.
    const std::unique_ptr<unsigned char[]> batch(new unsigned char[rows_per_batch * stride]);
    std::vector<unsigned char> prior(row_bytes, 0);
    const Unfilter unfilter_row = unfilter_for(header_.channels);
    for (std::uint32_t rows_left = header_.height; rows_left > 0;) {
        const std::size_t rows = std::min<std::size_t>(rows_per_batch, rows_left);
        if (!state.inflate_into(batch.get(), rows * stride))
            return false;
        const unsigned char *above = prior.data();
        for (std::size_t r = 0; r < rows; ++r) {
            unsigned char *line = batch.get() + r * stride;
            if (!unfilter_row(line[0], line + 1, above, row_bytes))
                return false;
            take_row(line + 1);
            above = line + 1;
        }
        std::memcpy(prior.data(), above, row_bytes);
        rows_left -= std::uint32_t(rows);
    }
    return state.finish_stream() && state.read_trailer();
}
