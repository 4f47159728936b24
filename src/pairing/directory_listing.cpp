// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/directory_listing.h"

#include "base/failure_text.h"

#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>

// Read with readdir rather than QDir: QDir drops names that are not valid UTF-8, and every
// name here must keep its exact bytes.
DirectoryListing list_directory(const QByteArray &directory_path)
{
    DirectoryListing listing;
    const std::unique_ptr<DIR, int (*)(DIR *)> directory(opendir(directory_path.constData()), closedir);
    if (!directory) {
        const int error_number = errno;
        listing.status = error_number == ENOENT ? DirectoryListing::Status::not_found
                                                : DirectoryListing::Status::unreadable;
        listing.failure = failure_text(error_number, directory_path);
        return listing;
    }

    for (;;) {
        errno = 0;
        const dirent *entry = readdir(directory.get());
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        const FileName file_name(name);
        if (is_mp3_name(file_name))
            listing.mp3_names.push_back(file_name);
        else if (is_png_name(file_name))
            listing.png_names.push_back(file_name);
    }
    if (const int error_number = errno; error_number != 0) {
        listing = DirectoryListing{};
        listing.status = DirectoryListing::Status::unreadable;
        listing.failure = failure_text(error_number, directory_path);
        return listing;
    }

    // QByteArray's operator< compares bytes as unsigned values.
    std::sort(listing.mp3_names.begin(), listing.mp3_names.end());
    std::sort(listing.png_names.begin(), listing.png_names.end());

    // One hash keeps the marks linear in the number of names, however many tracks there are.
    QHash<FileName, size_t> png_row;
    png_row.reserve(qsizetype(listing.png_names.size()));
    for (size_t row = 0; row < listing.png_names.size(); ++row)
        png_row.insert(listing.png_names[row], row);
    listing.mp3_has_picture.reserve(listing.mp3_names.size());
    listing.png_tracks.resize(listing.png_names.size());
    for (const FileName &mp3_name : listing.mp3_names) {
        const auto picture = png_row.constFind(paired_png_name(mp3_name));
        listing.mp3_has_picture.push_back(picture != png_row.constEnd());
        // Tracks that differ only in their extension's letter case ("Song.MP3", "Song.mp3") share
        // one picture name; the picture names the first of them in list order.
        if (picture != png_row.constEnd() && listing.png_tracks[*picture].isEmpty())
            listing.png_tracks[*picture] = mp3_name;
    }
    return listing;
}
