// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "preview/image_thumbnail.h"

#include "base/failure_text.h"
#include "base/regular_file.h"
#include "preview/contract/preview_input.h"
#include "preview/jpeg_thumbnail.h"
#include "preview/png/png_chunk_walker.h"
#include "preview/png/png_thumbnail.h"
#include "preview/qt_image_thumbnail.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

Thumbnail thumbnail_of(const QByteArray &path, double scale)
{
    const RegularFile file(path);
    if (file.fd() < 0)
        return Thumbnail{QImage(), file.failure()};

    // One input for the whole preview: the bytes read to recognise the format count as well.
    PreviewInput input(file.fd(), file.size(), path);
    static constexpr unsigned char jpeg_start[3] = {0xff, 0xd8, 0xff};
    // Enough to tell a JPEG; a PNG is told by its first byte.
    constexpr std::size_t recognised_bytes = sizeof jpeg_start;
    input.need(recognised_bytes);
    if (input.failed())
        return Thumbnail{QImage(), input.failure()};
    const std::size_t got = std::min(input.available(), recognised_bytes);
    unsigned char start[recognised_bytes] = {};
    std::memcpy(start, input.data(), got);
    input.seek(0);

    if (got == 0)
        return Thumbnail{QImage(), QStringLiteral("plik jest pusty")};
    if (got == sizeof start && std::memcmp(start, jpeg_start, sizeof start) == 0)
        return jpeg_thumbnail(input, scale);
    if (start[0] != png_file_signature[0]) {
        // Anything that does not start as a PNG does, Qt may know; what it does not know is no
        // picture the preview shows (a text, a document, a format it does not take).
        if (std::optional<Thumbnail> other = qt_image_thumbnail(input, scale))
            return std::move(*other);
        return Thumbnail{QImage(), QStringLiteral("plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP")};
    }
    return png_thumbnail(input, scale);
}

} // namespace

Thumbnail image_thumbnail(const QByteArray &path, double scale)
{
    // The preview runs inside a user's action, which must not end the program.
    try {
        return thumbnail_of(path, scale);
    } catch (...) {
        return Thumbnail{QImage(), failure_text_of(std::current_exception(), path)};
    }
}
