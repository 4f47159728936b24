// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "base/file_name.h"

#include <QString>

#include <vector>

// The MP3 and PNG names found directly in one directory, each group sorted by byte value,
// which for UTF-8 names is Unicode code point order: "B.mp3" < "a.mp3" < "c.MP3", "10" < "9".
struct DirectoryListing
{
    enum class Status {
        listed,
        not_found,  // the directory does not exist (ENOENT)
        unreadable, // it exists but cannot be listed: no permission, not a directory, ...
    };

    Status status = Status::listed;
    QString failure; // "[Errno N] message: 'path'", empty when listed
    std::vector<FileName> mp3_names;
    std::vector<FileName> png_names;
    // One flag per entry of mp3_names: true when the name the rename would give that track's
    // picture (paired_png_name) is in png_names, byte for byte.
    std::vector<bool> mp3_has_picture;
    // One name per entry of png_names: the track whose picture it is, that is the first name of
    // mp3_names whose paired_png_name it is, byte for byte; empty for a picture of no track.
    std::vector<FileName> png_tracks;
};

// Reads every entry name of the directory, one level deep and without examining the entries:
// files, subdirectories, links and names that begin with a dot alike. A PNG name counts as a
// track's picture whatever the entry is, a dangling link included: it is what a player finds.
DirectoryListing list_directory(const QByteArray &directory_path);
