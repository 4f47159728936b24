// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/qt_frame_memory.h"

#include "preview/contract/preview_input.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t little_endian_16(const unsigned char *bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8;
}

std::uint32_t little_endian_24(const unsigned char *bytes)
{
    return little_endian_16(bytes) | std::uint32_t(bytes[2]) << 16;
}

std::uint32_t little_endian_32(const unsigned char *bytes)
{
    return little_endian_24(bytes) | std::uint32_t(bytes[3]) << 24;
}

bool read_exactly(PreviewInput &input, void *bytes, std::size_t size)
{
    return input.read(bytes, size) == size;
}

std::uint64_t pixel_bytes(std::uint64_t width, std::uint64_t height)
{
    return width * height * 4;
}

// The side of what a frame at `offset` of `extent` covers of a canvas side, as Qt's GIF reader
// clips it before it saves what lies beneath: never less than one pixel.
std::uint64_t covered(std::uint32_t offset, std::uint32_t extent, std::uint32_t canvas)
{
    if (canvas == 0)
        return 0;
    const std::uint32_t last = canvas - 1;
    const std::uint32_t right = offset + std::max<std::uint32_t>(extent, 1) - 1;
    return std::min(right, last) - std::min(offset, last) + 1;
}

std::optional<QtFrameMemory> walk_to_first_gif_frame(PreviewInput &input)
{
    constexpr unsigned char image_descriptor = 0x2c;
    constexpr unsigned char extension = 0x21;
    constexpr unsigned char graphic_control = 0xf9;
    // Disposal 3 restores what the frame covered; Qt's reader takes nothing above it as such,
    // but an unknown method costs no more to count.
    constexpr unsigned restore_previous = 3;

    unsigned char screen[13];
    if (!read_exactly(input, screen, sizeof screen))
        return std::nullopt;
    const std::uint32_t screen_width = little_endian_16(screen + 6);
    const std::uint32_t screen_height = little_endian_16(screen + 8);
    if ((screen[10] & 0x80) != 0 && !input.skip_read(std::uint64_t(3) << ((screen[10] & 7) + 1)))
        return std::nullopt;
    unsigned disposal = 0;
    for (;;) {
        unsigned char introducer = 0;
        if (!read_exactly(input, &introducer, 1))
            return std::nullopt;
        if (introducer == image_descriptor) {
            unsigned char place[8];
            if (!read_exactly(input, place, sizeof place))
                return std::nullopt;
            const std::uint32_t left = little_endian_16(place);
            const std::uint32_t top = little_endian_16(place + 2);
            const std::uint32_t width = little_endian_16(place + 4);
            const std::uint32_t height = little_endian_16(place + 6);
            // A screen side of 0 takes the frame's extent.
            const std::uint32_t canvas_width = screen_width != 0 ? screen_width : left + width;
            const std::uint32_t canvas_height = screen_height != 0 ? screen_height : top + height;
            QtFrameMemory memory{QSize(int(canvas_width), int(canvas_height))};
            if (width == 0 || height == 0) {
                // Qt may pass over an empty frame and take a later one, of any disposal: what it
                // saves is never more than the canvas.
                memory.beside_frame = pixel_bytes(canvas_width, canvas_height);
            } else if (disposal >= restore_previous) {
                memory.beside_frame = pixel_bytes(covered(left, width, canvas_width), covered(top, height, canvas_height));
            }
            return memory;
        }
        // The trailer, or damage: Qt finds no frame there either.
        if (introducer != extension)
            return std::nullopt;
        unsigned char label = 0;
        if (!read_exactly(input, &label, 1))
            return std::nullopt;
        for (bool first = true;; first = false) {
            unsigned char size = 0;
            if (!read_exactly(input, &size, 1))
                return std::nullopt;
            if (size == 0)
                break;
            std::uint64_t unread = size;
            if (first && label == graphic_control) {
                unsigned char fields = 0;
                if (!read_exactly(input, &fields, 1))
                    return std::nullopt;
                disposal = (fields >> 2) & 7;
                --unread;
            }
            if (!input.skip_read(unread))
                return std::nullopt;
        }
    }
}

std::optional<QtFrameMemory> read_webp_canvas(PreviewInput &input)
{
    // The RIFF header, the first chunk's header, and as much of its data as tells the canvas: 5
    // bytes of a lossless bitstream, 10 of the others.
    unsigned char head[30] = {};
    const std::size_t got = input.read(head, sizeof head);
    if (got < 25 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0)
        return std::nullopt;
    const unsigned char *chunk = head + 12;
    const unsigned char *data = head + 20;
    if (got < sizeof head && std::memcmp(chunk, "VP8L", 4) != 0)
        return std::nullopt;
    // Qt's reader reads the whole file into memory before libwebp looks at it.
    const std::uint64_t file = input.size();
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // A lossy key frame's start code, then its 14-bit sides. libwebp decodes a few rows of
        // macroblocks at a time into the frame (within the whole decode's reserve).
        if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a)
            return std::nullopt;
        return QtFrameMemory{QSize(int(little_endian_16(data + 6) & 0x3fff), int(little_endian_16(data + 8) & 0x3fff)), file};
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        // Lossless: a signature byte, then the sides less one in 14 bits each. libwebp decodes
        // the whole picture into 32-bit pixels of its own, since later pixels copy earlier ones.
        if (data[0] != 0x2f)
            return std::nullopt;
        const std::uint32_t bits = little_endian_32(data + 1);
        const std::uint32_t width = (bits & 0x3fff) + 1;
        const std::uint32_t height = ((bits >> 14) & 0x3fff) + 1;
        return QtFrameMemory{QSize(int(width), int(height)), file + pixel_bytes(width, height)};
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        // The canvas less one in 24 bits each. A still image inside is the canvas's size, and
        // libwebp's lossless picture or its alpha plane is at most as large again; an animation's
        // frames lie within the canvas, and Qt composes each onto a canvas of its own.
        constexpr unsigned char animation_flag = 0x02;
        const std::uint64_t width = std::uint64_t(little_endian_24(data + 4)) + 1;
        const std::uint64_t height = std::uint64_t(little_endian_24(data + 7)) + 1;
        const std::uint64_t pictures_beside = (data[0] & animation_flag) != 0 ? 2 : 1;
        // Larger than an int holds is larger than every bound.
        const QSize canvas(int(std::min<std::uint64_t>(width, 0x7fffffff)), int(std::min<std::uint64_t>(height, 0x7fffffff)));
        return QtFrameMemory{canvas, file + pictures_beside * pixel_bytes(width, height)};
    }
    return std::nullopt;
}

} // namespace

std::optional<QtFrameMemory> gif_frame_memory(PreviewInput &input)
{
    // The bytes read before count too, as the header bound counts them for a JPEG.
    input.seek(0);
    input.set_byte_budget(max_header_bytes);
    std::optional<QtFrameMemory> memory = walk_to_first_gif_frame(input);
    input.set_byte_budget(max_read_bytes);
    input.seek(0);
    if (input.failed())
        return std::nullopt;
    return memory;
}

std::optional<QtFrameMemory> webp_frame_memory(PreviewInput &input)
{
    input.seek(0);
    std::optional<QtFrameMemory> memory = read_webp_canvas(input);
    input.seek(0);
    if (input.failed())
        return std::nullopt;
    return memory;
}
