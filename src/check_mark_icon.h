// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIcon>

// The mark of a track that already has its picture: the icon theme's check mark, or, where the
// theme has none, one drawn here at whatever size and pixel ratio it is asked for.
QIcon check_mark_icon();
// An icon that draws nothing, for the rows without a mark: it takes the same room, so that every
// name in the list starts at the same place.
QIcon blank_icon();
