// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/thumbnail.h"

#include <optional>

class PreviewInput;

// Reads the image that `input` reads through Qt's image plugins and shrinks it as png_thumbnail()
// does: Lanczos, or the nearest pixel for GIF and palette images. The format is recognised by the
// content, and only BMP, GIF, ICO/CUR and WebP are taken (no value for anything else), so that no
// weakly recognised format claims a file that is no image.
//
// The picture's own size is bounded before anything is decoded (for an icon, that of the image
// inside it, not its directory entry's; for a GIF or a WebP, the screen or canvas its header
// gives), with what the reader keeps beside the frame (qt_frame_memory.h) within
// max_whole_decode_buffer_bytes; a format that can shrink while decoding does, Qt refuses to
// allocate more than that bound, and the decoded frame's size is checked again before it is
// shrunk. Every byte Qt reads is charged as work. The decoded frame is the one copy held: it is converted for the resampler
// a few rows at a time. Its pixels are charged to `input`'s work budget. A failure gives Qt's
// description, or the input's.
std::optional<Thumbnail> qt_image_thumbnail(PreviewInput &input, double scale);
