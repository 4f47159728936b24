// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "file_name.h"

#include <QString>

class FileSystem;

// True when an entry can be reached at the path. Links are followed: a link that leads nowhere
// counts as absent, and so does a path whose status cannot be read.
bool target_exists(FileSystem &file_system, const QByteArray &path);

// What became of a rename, and the failure text of the call that stopped it.
struct PngRenameResult
{
    enum class Outcome {
        renamed,
        // The entry at the new name cannot be replaced because of what it is (a directory, a file
        // that cannot be moved or removed). Nothing was renamed.
        target_not_replaced,
        // Nothing was renamed, and an entry at the new name is still there with its content.
        rename_failed,
    };

    Outcome outcome = Outcome::renamed;
    QString failure; // empty when renamed
};

// Gives the entry `old_name` of `directory` the name `new_name`, within the directory.
//
// `replace_existing` says that the user agreed to replace the entry that target_exists found at
// the new name. Without it nothing is ever replaced, except a link that leads nowhere, which
// counts as absent: an entry that appeared at the new name since the check is left alone and
// the rename fails with EEXIST.
//
// Nothing is lost when a step fails: the replaced entry disappears only once the old entry stands
// in its place, and every step taken is undone. On a file system that ignores letter case the new
// name can be another spelling of the old entry itself; that entry is then never removed, and its
// name takes the new spelling.
PngRenameResult rename_png(FileSystem &file_system, const QByteArray &directory, const FileName &old_name,
                           const FileName &new_name, bool replace_existing);
