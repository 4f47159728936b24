// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/png/png_fast_reader.h"
#include "preview/png/png_thumbnail.h"
#include "pairing/regular_file.h"
#include "test_files.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Every row of an image, one after the other, or none when the decode failed or declined.
struct DecodedRows
{
    bool succeeded = false;
    std::vector<unsigned char> rows;
};

// The fast reader's verdict on a whole file: declined before the rows (libspng decodes it),
// refused, or taken.
enum class FastVerdict { declined, refused, taken };

// The fast reader's verdict on the file open at `fd`, with every row of the image, one after the
// other, when `rows` is given and the file is taken (none otherwise).
inline FastVerdict fast_reader_verdict(int fd, std::vector<unsigned char> *rows = nullptr)
{
    PngFastReader reader(fd);
    if (!reader.read_header())
        return reader.failure().isEmpty() ? FastVerdict::declined : FastVerdict::refused;
    const bool taken = reader.read_rows([&](const unsigned char *row) {
        if (rows)
            rows->insert(rows->end(), row, row + reader.header().row_bytes);
    });
    if (!taken && rows)
        rows->clear();
    return taken ? FastVerdict::taken : FastVerdict::refused;
}

// The same for the file at `path`; refused when it cannot be opened.
inline FastVerdict fast_reader_verdict(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FastVerdict::refused;
    const FastVerdict verdict = fast_reader_verdict(fd);
    ::close(fd);
    return verdict;
}

// The fast reader's rows from these bytes, read from a file as the thumbnail reads them.
inline DecodedRows fast_reader_rows(const unsigned char *data, std::size_t size)
{
    DecodedRows result;
    const int fd = memory_file("png", data, size);
    if (fd < 0)
        return result;
    result.succeeded = fast_reader_verdict(fd, &result.rows) == FastVerdict::taken;
    ::close(fd);
    return result;
}

// What the program makes of the file at `path` each way it decodes: the fast reader alone
// (nothing where it declines), and the fallback alone, libspng as the program runs it.
struct PreviewVerdicts
{
    std::optional<Thumbnail> fast;
    Thumbnail fallback;

    // Both paths give one verdict: the fast reader declined before the rows (the fallback's
    // verdict stands), or both refused, or both show the same picture exactly. The fast reader
    // neither shows what the fallback refuses nor refuses what it shows.
    bool agree() const
    {
        if (!fast)
            return true;
        if (fast->image.isNull() || fallback.image.isNull())
            return fast->image.isNull() && fallback.image.isNull();
        return fast->image == fallback.image;
    }
};

inline PreviewVerdicts preview_verdicts(const QByteArray &path, double scale = 1.0)
{
    const RegularFile file(path);
    return PreviewVerdicts{png_fast_thumbnail(file, path, scale), png_fallback_thumbnail(file, path, scale)};
}

// The same for bytes, read as a file (in memory, reached by a path like any other).
inline PreviewVerdicts preview_verdicts(const unsigned char *data, std::size_t size, double scale = 1.0)
{
    const int fd = memory_file("png", data, size);
    if (fd < 0)
        return PreviewVerdicts{std::nullopt, Thumbnail{QImage(), QStringLiteral("no memory file")}};
    PreviewVerdicts verdicts = preview_verdicts("/proc/self/fd/" + QByteArray::number(fd), scale);
    ::close(fd);
    return verdicts;
}
