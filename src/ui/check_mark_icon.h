// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

// The marks before the names in the two lists. They are drawn here, at whatever size and pixel
// ratio they are asked for, in the colours the application's palette gives text, so that they
// stay sharp at any screen scale and show on a light and on a dark colour scheme alike.

// A track whose picture is listed: a check mark.
QIcon check_mark_icon();
// A picture that is already a track's: a musical note, a shape that cannot pass for the check
// mark.
QIcon track_picture_icon();
// An icon that draws nothing, for the rows without a mark: it takes the same room, so that every
// name in the list starts at the same place.
QIcon blank_icon();
