// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "preview/contract/thumbnail.h"

#include <QByteArray>

// The thumbnail of the picture at `path`, whatever its name says: the format is recognised by
// the first bytes. PNG goes to png_thumbnail(), JPEG to jpeg_thumbnail(), BMP, GIF, ICO and WebP
// to Qt's reader. An empty file fails as "plik jest pusty", anything else that starts unlike a
// PNG as "plik nie jest obrazem PNG, JPEG, GIF, BMP, ICO ani WebP", and a file that starts like
// one as png_thumbnail() describes it. Only a regular file is opened, and the JPEG and Qt paths
// read it through one PreviewInput, which also counts the bytes read to recognise it. The size
// rule and the screen scale are those of png_thumbnail().
Thumbnail image_thumbnail(const QByteArray &path, double scale = 1.0);
