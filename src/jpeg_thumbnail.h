// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "thumbnail.h"

#include <QByteArray>

#include <optional>

// Decodes the JPEG open at `fd` (read from its current offset) with libjpeg-turbo, shrinking
// it already in the inverse DCT to about three times the thumbnail, and hands it row by row to
// the Lanczos resampler, so memory stays flat whatever the image's size. The size rule and the
// screen scale are those of png_thumbnail(). Images over the pixel bound are refused from their
// header; so are images decoded in several scans (progressive) whose coefficients would take
// more than max_whole_decode_bytes. A failed read gives "[Errno N] message: 'path'", broken data
// libjpeg's own description. CMYK images are left to Qt's reader, which converts them: no value.
std::optional<Thumbnail> jpeg_thumbnail(int fd, const QByteArray &path, double scale);
