// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "base/file_name.h"

#include <QByteArrayList>
#include <QString>

#include <optional>

#include <sys/stat.h>

class FileSystem;
class OpenDirectory;

// True when an entry can be reached at the name. Links are followed: a link that leads nowhere
// counts as absent, and so does a name whose status cannot be read.
bool target_exists(OpenDirectory &directory, const FileName &name);

// The entry a name stood for when it was looked at (a link is looked at itself), or why it could
// not be looked at. It is held open until this goes, so that its inode number cannot pass to
// another file in the meantime: the same device and inode are then the same file.
class HeldEntry
{
public:
    HeldEntry(OpenDirectory &directory, const FileName &name);
    ~HeldEntry();
    HeldEntry(const HeldEntry &) = delete;
    HeldEntry &operator=(const HeldEntry &) = delete;

    // True when `entry` (from a look at a name now) is this entry.
    bool is(const struct stat &entry) const;

    int error = 0; // 0 when the entry was seen
    struct stat seen {};

private:
    FileSystem &file_system_;
    int descriptor_ = -1;
};

// What the user agreed to, file by file: the PNG that was selected when the button was pressed,
// and, when the user was asked, the entry the question was about. Names can be given to other
// files in the meantime; the consent stays with these two.
struct RenameConsent
{
    HeldEntry png;
    std::optional<HeldEntry> replaced = {};
};

// What became of a rename, and the failure text of the call that stopped it.
struct PngRenameResult
{
    enum class Outcome {
        renamed,
        // The entry at the new name could not be removed: it is a directory, or its removal
        // failed and the two entries were put back. Nothing was renamed.
        target_not_replaced,
        // The rename did not happen as asked. Nothing the user did not agree to was replaced, and
        // every file is still under a name the PNG list shows.
        rename_failed,
        // Both names are links that lead to one file, so either could lead through the other:
        // nothing was changed.
        same_file_behind_links,
    };

    Outcome outcome = Outcome::renamed;
    QString failure; // empty unless the rename failed
    // The full paths of interim names that a failed rename left the picture under, as well as or
    // instead of its own.
    QByteArrayList interim_paths = {};
};

// Gives the entry `old_name` of the directory the name `new_name`.
//
// Without `consent.replaced` nothing is ever replaced, except a link that leads nowhere, which
// counts as absent: an entry that appeared at the new name since the check is left alone and the
// rename fails with EEXIST. With it, only the entry the question was about is replaced, and only
// by the PNG that was selected: if either name now stands for another entry, nothing changes and
// the rename fails (EEXIST for the target, ENOENT for the PNG).
//
// No file is ever lost. Where a call's outcome is uncertain (an unlink reported failed may have
// been done, and a lookup may answer from a cache as it did before the call), no name is removed:
// the picture may be left under two names, never under none. A link is never renamed onto the
// file it leads to, and where it leads must be known before a link is moved over a file. On a file
// system that ignores letter case, the new name can be another spelling of the old entry: it is
// never removed, and takes the new spelling by way of an interim name that the PNG list shows.
PngRenameResult rename_png(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                           const RenameConsent &consent);

// The name a picture holds between two moves when its name changes in letter case only: the new
// name with " (w trakcie zmiany nazwy).png" in place of ".png" (from the second attempt on with a
// number), cut to fit NAME_MAX. A picture that a crash leaves there is listed and says why.
FileName interim_name(const FileName &new_name, int attempt);
