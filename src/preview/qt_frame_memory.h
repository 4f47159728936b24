// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QSize>

#include <cstdint>
#include <optional>

class PreviewInput;

// What Qt's GIF and WebP readers hold while they decode a file's first frame, read from the
// file's own headers before Qt allocates any of it. Qt's allocation limit sees only the frame it
// returns; beside it, its GIF reader keeps a copy of what a frame that restores the previous one
// covers, and its WebP reader keeps the whole file, libwebp's lossless decoder a second picture
// of 32-bit pixels, and an animation's canvas the frame composed onto it.
struct QtFrameMemory
{
    // The frame Qt returns: a GIF's logical screen (or, where the screen says 0, the first
    // frame's extent), a WebP's canvas.
    QSize frame;
    // The bytes held beside the frame at most, for any file with these headers.
    std::uint64_t beside_frame = 0;
};

// A GIF's logical screen and its first frame's layout, passing over the extensions before it.
// More than max_header_bytes of the file before the first frame is filler: the input refuses it.
// No value when the file holds no frame or the input failed; the input is left at the file's start.
std::optional<QtFrameMemory> gif_frame_memory(PreviewInput &input);

// A WebP's canvas from its first chunk (VP8, VP8L or VP8X). No value when the chunk is none of
// them or the input failed; the input is left at the file's start.
std::optional<QtFrameMemory> webp_frame_memory(PreviewInput &input);
