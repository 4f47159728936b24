// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "png_rename.h"

#include "failure_text.h"
#include "file_system.h"

#include <QRandomGenerator>

#include <cerrno>
#include <utility>

namespace {

using Outcome = PngRenameResult::Outcome;

bool lacks_rename_flags(int error)
{
    return error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

// FAT and the like have no hard links; link(2) refuses a directory in the same way.
bool lacks_hard_links(int error)
{
    return error == EPERM || error == ENOTSUP || error == ENOSYS;
}

bool same_entry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `to` was just made a second name of the entry at `from`, and the unlink of `from` reported
// `error`. An unlink can be done and still reported as failed (a retried NFS REMOVE finds the name
// gone; EIO can come after the server acted), and then `to` is the entry's only name: taking it
// back would lose the entry. So it is taken back only while `from` is seen to lead to that entry
// still; when `from` leads elsewhere or nowhere, the move is done. When either cannot be looked
// at, both names stay: the entry is then under each name that may still lead to it.
int settle_failed_unlink(OpenDirectory &directory, const FileName &from, const FileName &to, int error)
{
    FileSystem &file_system = directory.file_system;
    const int at = directory.descriptor;
    struct stat moved {};
    if (file_system.link_status(at, to, moved) != 0)
        return error;
    struct stat left {};
    const int looked = file_system.link_status(at, from, left);
    if (looked == ENOENT || (looked == 0 && !same_entry(left, moved)))
        return 0;
    if (looked == 0)
        file_system.remove(at, to); // the entry keeps the one name it had
    return error;
}

// Moves `from` to `to` only while nothing is at `to`; EEXIST when something is.
int move_without_replacing(OpenDirectory &directory, const FileName &from, const FileName &to)
{
    FileSystem &file_system = directory.file_system;
    const int at = directory.descriptor;
    int error = file_system.rename_without_replacing(at, from, to);
    if (!lacks_rename_flags(error))
        return error;

    // Several FUSE file systems refuse the flag; a hard link never replaces anything either.
    error = file_system.hard_link(at, from, to);
    if (error == 0) {
        error = file_system.remove(at, from);
        return error == 0 ? 0 : settle_failed_unlink(directory, from, to, error);
    }
    if (!lacks_hard_links(error))
        return error;

    // Neither (FAT, or `from` is a directory): look, then rename. Only an entry made at `to` in the
    // instant between the two could still be replaced. A status that cannot be read says nothing
    // about what is there, so only ENOENT lets the rename go ahead.
    struct stat seen {};
    error = file_system.link_status(at, to, seen);
    if (error == 0)
        return EEXIST;
    if (error != ENOENT)
        return error;
    error = file_system.rename(at, from, to);
    if (error != 0)
        return error;
    // rename(2) between two names of one file does nothing and reports success. Should a hard
    // link to `from` have appeared at `to` in that instant, `to` already carries the file and
    // `from` is the name left to go. (`to` was absent, so the two are not spellings of one entry.)
    struct stat left {};
    struct stat moved {};
    if (file_system.link_status(at, from, left) == 0 && file_system.link_status(at, to, moved) == 0
        && same_entry(left, moved))
        return file_system.remove(at, from);
    return 0;
}

PngRenameResult failed(Outcome outcome, QString failure)
{
    return {outcome, std::move(failure)};
}

bool is_dangling_link(OpenDirectory &directory, const FileName &name)
{
    struct stat entry {};
    return directory.file_system.link_status(directory.descriptor, name, entry) == 0 && S_ISLNK(entry.st_mode)
           && !target_exists(directory, name);
}

// Both names lead to one entry: another spelling of it on a file system that ignores letter case,
// where rename(2) between the two does nothing, or a second hard link. The entry steps aside to a
// hidden name and comes back under the new one; should something still stand there, it is that
// second name, and the old name is the one to go.
PngRenameResult rename_one_entry(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                                 const struct stat &entry)
{
    FileSystem &file_system = directory.file_system;
    FileName aside;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        aside = ".file-assigner-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        error = move_without_replacing(directory, old_name, aside);
    }
    const bool moved_aside = error == 0;
    if (moved_aside) {
        // The one call during which the picture has neither of its names.
        error = move_without_replacing(directory, aside, new_name);
        if (error == 0)
            return {};
        struct stat target {};
        if (error == EEXIST && file_system.link_status(directory.descriptor, new_name, target) == 0
            && same_entry(target, entry)) {
            error = file_system.remove(directory.descriptor, aside);
            if (error == 0)
                return {};
        }
    }
    PngRenameResult result = failed(Outcome::rename_failed,
                                     failure_text(error, directory.path_of(old_name), directory.path_of(new_name)));
    // Whatever may still stand at the hidden name is named, for the user to find: the entry
    // itself after a failed undo, or a second name a move was cut short with.
    const bool put_back = moved_aside && move_without_replacing(directory, aside, old_name) == 0;
    struct stat left {};
    if (!put_back && (moved_aside || error != EEXIST)
        && file_system.link_status(directory.descriptor, aside, left) != ENOENT)
        result.hidden_paths.append(directory.path_of(aside));
    return result;
}

// The user agreed to replace what is at the new name.
PngRenameResult replace(OpenDirectory &directory, const FileName &old_name, const FileName &new_name)
{
    FileSystem &file_system = directory.file_system;
    const int at = directory.descriptor;
    const auto rename_failed = [&](int error) {
        return failed(Outcome::rename_failed,
                      failure_text(error, directory.path_of(old_name), directory.path_of(new_name)));
    };

    struct stat old_entry {};
    struct stat target_entry {};
    int error = file_system.link_status(at, old_name, old_entry);
    if (error != 0)
        return rename_failed(error);
    error = file_system.link_status(at, new_name, target_entry);
    if (error == ENOENT) {
        error = move_without_replacing(directory, old_name, new_name); // gone since the question
        return error == 0 ? PngRenameResult{} : rename_failed(error);
    }
    if (error != 0)
        return rename_failed(error);
    if (same_entry(old_entry, target_entry))
        return rename_one_entry(directory, old_name, new_name, old_entry);

    // Two entries that lead to one file, through links. Renaming a link onto the file it leads to
    // would leave a link to itself, and the picture gone.
    // A link that leads nowhere leads to no picture; any other failure leaves that unknown.
    const auto leads_nowhere_or_to = [&](const FileName &name, struct stat &file) {
        const int error = file_system.status(at, name, file);
        return error == ENOENT || error == ELOOP || error == ENOTDIR ? -1 : error;
    };
    struct stat old_file {};
    struct stat target_file {};
    const int old_leads = leads_nowhere_or_to(old_name, old_file);
    if (old_leads > 0)
        return rename_failed(old_leads);
    const int target_leads = leads_nowhere_or_to(new_name, target_file);
    if (target_leads > 0)
        return rename_failed(target_leads);
    if (old_leads == 0 && target_leads == 0 && same_entry(old_file, target_file)) {
        if (!S_ISLNK(target_entry.st_mode)) {
            // The old entry is a link to the file already under the new name: it is the name to go.
            error = file_system.remove(at, old_name);
            return error == 0 ? PngRenameResult{} : rename_failed(error);
        }
        // Either of two links could lead through the other, and then neither may go.
        if (S_ISLNK(old_entry.st_mode))
            return {Outcome::same_file_behind_links, {}};
        // The new name is a link to the old entry: the rename below puts the file in its place.
    }

    if (S_ISDIR(target_entry.st_mode)) // a directory is not removed as a file would be
        return failed(Outcome::target_not_replaced, failure_text(EISDIR, directory.path_of(new_name)));
    // rename(2) replaces the target at once: at no moment is either entry under any other name.
    error = file_system.rename(at, old_name, new_name);
    return error == 0 ? PngRenameResult{} : rename_failed(error);
}

} // namespace

bool target_exists(OpenDirectory &directory, const FileName &name)
{
    struct stat entry {};
    return directory.error == 0 && directory.file_system.status(directory.descriptor, name, entry) == 0;
}

PngRenameResult rename_png(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                           bool replace_existing)
{
    if (directory.error != 0)
        return failed(Outcome::rename_failed,
                      failure_text(directory.error, directory.path_of(old_name), directory.path_of(new_name)));
    if (!replace_existing) {
        const int error = move_without_replacing(directory, old_name, new_name);
        if (error == 0)
            return {};
        // A link that leads nowhere counts as absent, so it gives way like an agreed replacement;
        // anything else found there was not asked about.
        if (error != EEXIST || !is_dangling_link(directory, new_name))
            return failed(Outcome::rename_failed,
                          failure_text(error, directory.path_of(old_name), directory.path_of(new_name)));
    }
    return replace(directory, old_name, new_name);
}
