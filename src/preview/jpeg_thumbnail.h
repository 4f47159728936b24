// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/thumbnail.h"

#include <QSize>

class PreviewInput;

// Decodes the JPEG that `input` reads with libjpeg-turbo, shrinking it already in the inverse DCT
// to no less than twice the thumbnail on each side, and hands it row by row to the Lanczos
// resampler, so memory stays flat whatever the image's size. The size rule and the screen scale are those of
// png_thumbnail(). CMYK and YCCK images are converted to RGB here, row by row (Adobe's inverted
// CMYK included).
//
// Every cost is charged to `input`: the bytes libjpeg reads and scans through, every scan's
// coefficient blocks, every output sample. Images over the pixel bound are refused from their
// header; so are images decoded in several scans whose coefficients would take more than
// max_whole_decode_buffer_bytes. A file cut short after its last complete scan, or lacking only
// its end marker, shows what was decoded, as djpeg shows it; a single-scan file cut within its
// data is refused. A failed read gives "[Errno N] message: 'path'", broken data libjpeg's own
// description. `decoded`, when given, receives the size the inverse DCT produced.
Thumbnail jpeg_thumbnail(PreviewInput &input, double scale, QSize *decoded = nullptr);
