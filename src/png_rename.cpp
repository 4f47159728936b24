// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "png_rename.h"

#include "failure_text.h"
#include "file_system.h"

#include <QRandomGenerator>

#include <cerrno>
#include <utility>
#include <vector>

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

// Moves `from` to `to` only while nothing is at `to`; EEXIST when something is.
int move_without_replacing(FileSystem &file_system, const QByteArray &from, const QByteArray &to)
{
    int error = file_system.rename_without_replacing(from, to);
    if (!lacks_rename_flags(error))
        return error;

    // Several FUSE file systems refuse the flag; a hard link never replaces anything either.
    error = file_system.hard_link(from, to);
    if (error == 0) {
        error = file_system.remove(from);
        if (error != 0)
            file_system.remove(to); // the entry keeps the one name it had
        return error;
    }
    if (!lacks_hard_links(error))
        return error;

    // Neither (FAT, or `from` is a directory): look, then rename. Only an entry made at `to` in the
    // instant between the two could still be replaced.
    struct stat seen {};
    if (file_system.link_status(to, seen) == 0)
        return EEXIST;
    error = file_system.rename(from, to);
    if (error != 0)
        return error;
    // rename(2) between two names of one file does nothing and reports success. Should a hard
    // link to `from` have appeared at `to` in that instant, `to` already carries the file and
    // `from` is the name left to go. (`to` was absent, so the two are not spellings of one entry.)
    struct stat left {};
    struct stat moved {};
    if (file_system.link_status(from, left) == 0 && file_system.link_status(to, moved) == 0
        && same_entry(left, moved))
        return file_system.remove(from);
    return 0;
}

// The moves made so far, so that a failure can put every entry back under its own name.
class Moves
{
public:
    Moves(FileSystem &file_system, const QByteArray &directory)
        : file_system_(file_system)
        , directory_(directory)
    {
    }

    int move(const QByteArray &from, const QByteArray &to)
    {
        const int error = move_without_replacing(file_system_, from, to);
        if (error == 0)
            done_.emplace_back(from, to);
        return error;
    }

    // Moves `from` to an unused hidden name of the directory and returns that name's path in
    // `aside`. The leading dot keeps file managers from showing it for the moment it exists.
    int move_aside(const QByteArray &from, QByteArray &aside)
    {
        int error = EEXIST;
        for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
            const quint64 token = QRandomGenerator::global()->generate64();
            aside = join_path(directory_, ".file-assigner-" + QByteArray::number(token, 36));
            error = move(from, aside);
        }
        return error;
    }

    // A failure here leaves an entry under a hidden name, but still leaves it.
    void undo()
    {
        for (auto step = done_.rbegin(); step != done_.rend(); ++step)
            move_without_replacing(file_system_, step->second, step->first);
        done_.clear();
    }

private:
    FileSystem &file_system_;
    const QByteArray &directory_;
    std::vector<std::pair<QByteArray, QByteArray>> done_;
};

PngRenameResult failed(Outcome outcome, QString failure)
{
    return {outcome, std::move(failure)};
}

bool is_dangling_link(FileSystem &file_system, const QByteArray &path)
{
    struct stat entry {};
    return file_system.link_status(path, entry) == 0 && S_ISLNK(entry.st_mode) && !target_exists(file_system, path);
}

// The old entry takes the place of whatever is at the new name. It steps aside first: whatever is
// still at the new name then is another entry. When nothing is, the new name was another spelling
// of the old entry itself, which keeps its content and takes the new spelling.
PngRenameResult replace(FileSystem &file_system, const QByteArray &directory, const QByteArray &old_path,
                        const QByteArray &new_path)
{
    Moves moves(file_system, directory);
    QByteArray old_aside;
    int error = moves.move_aside(old_path, old_aside);
    if (error != 0)
        return failed(Outcome::rename_failed, failure_text(error, old_path, new_path));

    // The entry in the way moves aside too, rather than being removed at once, so that it is still
    // there to come back should the last move fail. Asking the file system to move it is also the
    // one sure way to learn whether it is there: lstat(2) may answer from the kernel's cache, and
    // a FUSE file system that ignores letter case keeps the old entry's other spelling cached
    // for a while after the entry moved.
    QByteArray target_aside;
    error = moves.move_aside(new_path, target_aside);
    if (error == ENOENT) {
        target_aside.clear();
    } else {
        struct stat target {};
        if (error == 0 && file_system.link_status(target_aside, target) == 0 && S_ISDIR(target.st_mode))
            error = EISDIR; // a directory is not removed as a file would be
        if (error != 0) {
            moves.undo();
            return failed(Outcome::target_not_replaced, failure_text(error, new_path));
        }
    }

    error = moves.move(old_aside, new_path);
    if (error != 0) {
        moves.undo();
        return failed(Outcome::rename_failed, failure_text(error, old_path, new_path));
    }
    if (!target_aside.isEmpty()) {
        error = file_system.remove(target_aside);
        if (error != 0) {
            moves.undo();
            return failed(Outcome::target_not_replaced, failure_text(error, new_path));
        }
    }
    return {};
}

} // namespace

bool target_exists(FileSystem &file_system, const QByteArray &path)
{
    struct stat entry {};
    return file_system.status(path, entry) == 0;
}

PngRenameResult rename_png(FileSystem &file_system, const QByteArray &directory, const FileName &old_name,
                           const FileName &new_name, bool replace_existing)
{
    const QByteArray old_path = join_path(directory, old_name);
    const QByteArray new_path = join_path(directory, new_name);
    if (!replace_existing) {
        const int error = move_without_replacing(file_system, old_path, new_path);
        if (error == 0)
            return {};
        // A link that leads nowhere counts as absent, so it gives way like an agreed replacement;
        // anything else found there was not asked about.
        if (error != EEXIST || !is_dangling_link(file_system, new_path))
            return failed(Outcome::rename_failed, failure_text(error, old_path, new_path));
    }
    return replace(file_system, directory, old_path, new_path);
}
