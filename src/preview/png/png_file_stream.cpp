// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/png/png_file_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// An empty IEND chunk: length, type and CRC.
constexpr unsigned char end_chunk[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};

void put_big_endian(unsigned char *bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

} // namespace

PngFileStream::PngFileStream(PreviewInput &input) : input_(input), walker_(input) {}

bool PngFileStream::starts_with(const unsigned char *bytes, std::size_t size)
{
    return input_.need(size) && std::memcmp(input_.data(), bytes, size) == 0;
}

// Puts the next chunk's header (or the closing IEND) in `pending_`, and sets the region of the
// file to hand over after it. 0, or the decoder's I/O error code.
int PngFileStream::next_chunk()
{
    PngChunk chunk;
    if (!walker_.next(chunk)) {
        if (input_.failed() || !walker_.in_image_data())
            return end_or_error();
        // The file ends right after its image data.
        chunk.kind = PngChunk::Kind::after_image_data;
    }
    pending_begin_ = 0;
    if (chunk.kind == PngChunk::Kind::after_image_data) {
        std::memcpy(pending_.data(), end_chunk, sizeof end_chunk);
        pending_end_ = sizeof end_chunk;
        region_left_ = 0;
        ended_ = true;
        return 0;
    }
    put_big_endian(pending_.data(), chunk.length);
    put_big_endian(pending_.data() + 4, chunk.type);
    pending_end_ = 8;
    region_left_ = std::uint64_t(chunk.length) + 4;
    image_data_left_ = chunk.kind == PngChunk::Kind::image_data ? chunk.length : 0;
    return 0;
}

// Charges the work of the deflate blocks that `bytes` begin. The walk's verdict on the stream is
// not this stream's to give: zlib refuses the same streams itself, and the walk stops there.
bool PngFileStream::walk_image_data(const unsigned char *bytes, std::size_t size)
{
    const std::size_t data = std::size_t(std::min<std::uint64_t>(size, image_data_left_));
    if (data == 0)
        return true;
    image_data_left_ -= data;
    blocks_.take(bytes, data);
    return input_.charge_work(blocks_.take_block_work());
}

int PngFileStream::read(spng_ctx *, void *user, void *destination, std::size_t length)
{
    auto &stream = *static_cast<PngFileStream *>(user);
    PreviewInput &input = stream.input_;
    auto *out = static_cast<unsigned char *>(destination);
    while (length > 0) {
        if (stream.pending_begin_ < stream.pending_end_) {
            const std::size_t taken = std::min(length, stream.pending_end_ - stream.pending_begin_);
            std::memcpy(out, stream.pending_.data() + stream.pending_begin_, taken);
            stream.pending_begin_ += taken;
            out += taken;
            length -= taken;
            continue;
        }
        if (stream.region_left_ == 0) {
            if (stream.ended_)
                return SPNG_IO_EOF;
            if (const int error = stream.next_chunk(); error != 0)
                return error;
            continue;
        }
        if (!input.need(1))
            return stream.end_or_error();
        const std::size_t taken = std::size_t(std::min<std::uint64_t>({length, input.available(), stream.region_left_}));
        std::memcpy(out, input.data(), taken);
        if (!stream.walk_image_data(input.data(), taken))
            return SPNG_IO_ERROR;
        input.take(taken);
        stream.region_left_ -= taken;
        out += taken;
        length -= taken;
    }
    return 0;
}
