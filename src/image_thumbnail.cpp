// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "image_thumbnail.h"

#include "failure_text.h"
#include "jpeg_thumbnail.h"
#include "png_thumbnail.h"
#include "qt_image_thumbnail.h"
#include "regular_file.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <unistd.h>

namespace {

Thumbnail thumbnail_of(const QByteArray &path, double scale)
{
    const RegularFile file(path);
    if (file.fd() < 0)
        return Thumbnail{QImage(), file.failure()};

    unsigned char start[3] = {};
    ssize_t got;
    do
        got = ::pread(file.fd(), start, sizeof start, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Thumbnail{QImage(), failure_text(errno, path)};

    static constexpr unsigned char jpeg_start[3] = {0xff, 0xd8, 0xff};
    if (got == sizeof start && std::memcmp(start, jpeg_start, sizeof start) == 0) {
        if (std::optional<Thumbnail> jpeg = jpeg_thumbnail(file.fd(), path, scale))
            return std::move(*jpeg);
        // CMYK: Qt's JPEG reader converts its colours.
        if (std::optional<Thumbnail> other = qt_image_thumbnail(file.fd(), path, scale, "jpeg"))
            return std::move(*other);
    } else if (got != 0 && start[0] != 0x89) {
        // 0x89 starts a PNG; anything else Qt may know.
        if (std::optional<Thumbnail> other = qt_image_thumbnail(file.fd(), path, scale))
            return std::move(*other);
    }
    return png_thumbnail(file, path, scale);
}

} // namespace

Thumbnail image_thumbnail(const QByteArray &path, double scale)
{
    // The preview runs inside a user's action, which must not end the program.
    try {
        return thumbnail_of(path, scale);
    } catch (const std::bad_alloc &) {
        return Thumbnail{QImage(), failure_text(ENOMEM, path)};
    } catch (const std::exception &exception) {
        return Thumbnail{QImage(), QString::fromLocal8Bit(exception.what())};
    }
}
