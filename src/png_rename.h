// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "file_name.h"

#include <QByteArrayList>
#include <QString>

class OpenDirectory;

// True when an entry can be reached at the name. Links are followed: a link that leads nowhere
// counts as absent, and so does a name whose status cannot be read.
bool target_exists(OpenDirectory &directory, const FileName &name);

// What became of a rename, and the failure text of the call that stopped it.
struct PngRenameResult
{
    enum class Outcome {
        renamed,
        // The entry at the new name cannot be replaced because of what it is (a directory).
        // Nothing was renamed.
        target_not_replaced,
        // Nothing was renamed, and an entry at the new name is still there with its content.
        // Only when an unlink failed and the names could not be looked at afterwards can the
        // entry be left under both names, for its new name may be the only one left.
        rename_failed,
        // Both names are links that lead to one file, so either could lead through the other:
        // nothing was changed.
        same_file_behind_links,
    };

    Outcome outcome = Outcome::renamed;
    QString failure; // empty unless the rename failed
    // The full paths of entries that a failed undo left under a hidden name.
    QByteArrayList hidden_paths = {};
};

// Gives the entry `old_name` of the directory the name `new_name`.
//
// `replace_existing` says that the user agreed to replace the entry that target_exists found at
// the new name. Without it nothing is ever replaced, except a link that leads nowhere, which
// counts as absent: an entry that appeared at the new name since the check is left alone and
// the rename fails with EEXIST.
//
// The old entry is at every moment under its old name or its new one, and a replaced entry goes
// only as the old one takes its place. When both names lead to one file, that file ends up under
// the new name as itself, never as a link to itself. On a file system that ignores letter case the
// new name can be another spelling of the old entry: it is never removed, and its name takes the
// new spelling by way of a hidden name, which it holds for the span of one call.
PngRenameResult rename_png(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                           bool replace_existing);
