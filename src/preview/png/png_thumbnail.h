// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/thumbnail.h"
#include "preview/png/png_chunk_walker.h"

#include <QByteArray>

#include <cstdint>

// Reads the PNG image at `path` (recognised by its content) and shrinks it to fit the thumbnail
// box of 250 × 250 logical pixels on a screen of the given device pixel ratio: the image has up
// to 250 × `scale` device pixels (never more than its own), and its device pixel ratio gives it
// the size thumbnail_size() says in logical pixels. Rows are decoded and resampled
// one at a time, so memory does not grow with the image's height. A failed file-system call
// gives "[Errno N] message: 'path'", a file that cannot be decoded the decoder's description.
// Only a regular file (or a link to one) is opened; anything else, and any image beyond the
// bounds above, gives a failure, and so does running out of memory: nothing is thrown.
Thumbnail png_thumbnail(const QByteArray &path, double scale = 1.0);

class PreviewInput;
// The same for the file `input` reads, from its start, charging what the decode costs to it.
Thumbnail png_thumbnail(PreviewInput &input, double scale = 1.0);

class RegularFile;
// The same for the file at `path` that is already open; its failure is the thumbnail's when it
// could not be opened. The file is read from its start, whatever its offset.
Thumbnail png_thumbnail(const RegularFile &file, const QByteArray &path, double scale = 1.0);
