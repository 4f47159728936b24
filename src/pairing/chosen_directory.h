// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of the directory that the chooser's text names. Qt hands a path over as text in which
// every byte that is not UTF-8 has become U+FFFD, so the bytes of such a component are looked up
// among the real entries of its parent: the one entry whose name reads as the component. When no
// entry does, or more than one, there is no telling which directory was chosen, and none is
// given. Components without U+FFFD are the UTF-8 of their text.
std::optional<QByteArray> chosen_directory_bytes(const QString &path);
