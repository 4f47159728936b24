// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "thumbnail.h"

#include <QByteArray>

#include <optional>

// Reads the image open at `fd` through Qt's image plugins and shrinks it as png_thumbnail()
// does: Lanczos, or the nearest pixel for GIF and palette images. With no `format`, the format
// is recognised by the content, and only BMP, GIF, ICO/CUR and WebP are taken (no value for
// anything else), so that no weakly recognised format claims a file that is no image. The size
// from the header is checked against the pixel bound before anything is decoded, a format that
// can shrink while decoding does, and Qt refuses to allocate more than max_whole_decode_bytes.
// A failure gives Qt's description.
std::optional<Thumbnail> qt_image_thumbnail(int fd, const QByteArray &path, double scale, const QByteArray &format = {});
