// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/png_rename.h"

#include "base/failure_text.h"
#include "pairing/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// An unlink that reports a failure may have been done all the same (a retried NFS REMOVE, an
// answer lost after a FUSE server acted), and a lookup may answer from a cache as it did before
// it: nothing then tells which names still lead to the entry. Only ENOENT says that the name is
// gone; after any other failure no name is removed, so that a duplicate name is the worst left.
int settled(int unlink_error)
{
    return unlink_error == ENOENT ? 0 : unlink_error;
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
    if (error == 0)
        return settled(file_system.remove(at, from));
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
    return file_system.rename(at, from, to);
}

PngRenameResult failed(Outcome outcome, QString failure)
{
    return {outcome, std::move(failure)};
}

PngRenameResult rename_failed(OpenDirectory &directory, int error, const FileName &old_name,
                              const FileName &new_name)
{
    return failed(Outcome::rename_failed,
                  failure_text(error, directory.path_of(old_name), directory.path_of(new_name)));
}

// Names the interim name in the result, unless it is seen to be gone.
void tell_interim(OpenDirectory &directory, const FileName &interim, PngRenameResult &result)
{
    struct stat left {};
    if (directory.file_system.link_status(directory.descriptor, interim, left) != ENOENT)
        result.interim_paths.append(directory.path_of(interim));
}

// Both names lead to one entry. Where the directory holds both names (a second hard link), the
// new one already carries the picture and the old one is the name to go. Where it holds only the
// old one, the new name is another spelling of it on a file system that ignores letter case:
// rename(2) between the two does nothing, so the entry goes by way of an interim name, and no
// name of it is ever removed.
PngRenameResult rename_one_entry(OpenDirectory &directory, const FileName &old_name, const FileName &new_name)
{
    FileSystem &file_system = directory.file_system;
    std::vector<FileName> names;
    int error = file_system.entry_names(directory.descriptor, names);
    if (error != 0)
        return rename_failed(directory, error, old_name, new_name);
    const auto holds = [&](const FileName &name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (!holds(old_name))
        return rename_failed(directory, ENOENT, old_name, new_name);
    if (holds(new_name)) {
        error = settled(file_system.remove(directory.descriptor, old_name));
        return error == 0 ? PngRenameResult{} : rename_failed(directory, error, old_name, new_name);
    }

    FileName interim;
    error = EEXIST;
    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
        interim = interim_name(new_name, attempt);
        error = move_without_replacing(directory, old_name, interim);
    }
    if (error != 0) {
        PngRenameResult result = rename_failed(directory, error, old_name, new_name);
        if (error != EEXIST) // a move cut short can leave a second name
            tell_interim(directory, interim, result);
        return result;
    }
    error = move_without_replacing(directory, interim, new_name);
    if (error == 0)
        return {};
    PngRenameResult result = rename_failed(directory, error, old_name, new_name);
    move_without_replacing(directory, interim, old_name); // the way back
    tell_interim(directory, interim, result);
    return result;
}

// Puts the selected PNG in the place of the agreed target with nothing between the last look
// and the change: the two entries trade names at once, and the target, now under the old name,
// is removed only once it is seen to be the entry agreed to; else they trade back.
PngRenameResult put_in_place(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                             const struct stat &png, const struct stat &target)
{
    FileSystem &file_system = directory.file_system;
    const int at = directory.descriptor;
    int error = file_system.exchange(at, old_name, new_name);
    if (lacks_rename_flags(error)) {
        // Without the exchange (FUSE, FAT), the look was a moment ago, and rename(2) replaces the
        // target at once: at no moment is either entry under any other name.
        error = file_system.rename(at, old_name, new_name);
        return error == 0 ? PngRenameResult{} : rename_failed(directory, error, old_name, new_name);
    }
    if (error != 0)
        return rename_failed(directory, error, old_name, new_name);

    struct stat now_old {};
    struct stat now_new {};
    int looked = file_system.link_status(at, old_name, now_old);
    if (looked == 0)
        looked = file_system.link_status(at, new_name, now_new);
    if (looked == 0 && same_entry(now_old, target) && same_entry(now_new, png)) {
        error = settled(file_system.remove(at, old_name));
        if (error == 0)
            return {};
        // The target stays; trading back leaves nothing renamed, as though it had never moved.
        if (file_system.exchange(at, old_name, new_name) == 0)
            return failed(Outcome::target_not_replaced, failure_text(error, directory.path_of(new_name)));
        return rename_failed(directory, error, old_name, new_name);
    }
    // Another entry took one of the names in the instant before the exchange.
    const int back = file_system.exchange(at, old_name, new_name);
    const int why = looked != 0 ? looked : !same_entry(now_new, png) ? ENOENT : EEXIST;
    return rename_failed(directory, back != 0 ? back : why, old_name, new_name);
}

// The user agreed to replace what is at the new name.
PngRenameResult replace(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                        const HeldEntry &png, const HeldEntry &agreed)
{
    FileSystem &file_system = directory.file_system;
    const int at = directory.descriptor;
    const auto refused = [&](int error) { return rename_failed(directory, error, old_name, new_name); };

    struct stat old_entry {};
    struct stat target_entry {};
    int error = file_system.link_status(at, old_name, old_entry);
    if (error != 0)
        return refused(error);
    // The PNG that was selected, not whatever has its name now.
    if (!png.is(old_entry))
        return refused(png.error != 0 ? png.error : ENOENT);
    error = file_system.link_status(at, new_name, target_entry);
    if (error == ENOENT) {
        error = move_without_replacing(directory, old_name, new_name); // gone since the question
        return error == 0 ? PngRenameResult{} : refused(error);
    }
    if (error != 0)
        return refused(error);
    // The entry the question was about, not whatever has its name now.
    if (!agreed.is(target_entry))
        return refused(agreed.error != 0 && agreed.error != ENOENT ? agreed.error : EEXIST);
    if (same_entry(old_entry, target_entry))
        return rename_one_entry(directory, old_name, new_name);

    // Two entries that may lead to one file, through links. Renaming a link onto the file it leads
    // to would leave a link to itself and the picture gone, so where each leads must be known. Only
    // a link at the new name may lead nowhere: it leads to no picture, and gives way.
    struct stat old_file {};
    struct stat target_file {};
    error = file_system.status(at, old_name, old_file);
    if (error != 0)
        return refused(error);
    error = file_system.status(at, new_name, target_file);
    const bool target_leads_nowhere =
        S_ISLNK(target_entry.st_mode) && (error == ENOENT || error == ELOOP || error == ENOTDIR);
    if (error != 0 && !target_leads_nowhere)
        return refused(error);
    if (error == 0 && same_entry(old_file, target_file)) {
        if (!S_ISLNK(target_entry.st_mode)) {
            // The old entry is a link to the file already under the new name: it is the name to go.
            error = settled(file_system.remove(at, old_name));
            return error == 0 ? PngRenameResult{} : refused(error);
        }
        // Either of two links could lead through the other, and then neither may go.
        if (S_ISLNK(old_entry.st_mode))
            return {Outcome::same_file_behind_links, {}};
        // The new name is a link to the old entry: the file takes the link's place.
    }

    if (S_ISDIR(target_entry.st_mode)) // a directory is not removed as a file would be
        return failed(Outcome::target_not_replaced, failure_text(EISDIR, directory.path_of(new_name)));
    return put_in_place(directory, old_name, new_name, old_entry, target_entry);
}

} // namespace

bool target_exists(OpenDirectory &directory, const FileName &name)
{
    struct stat entry {};
    return directory.error == 0 && directory.file_system.status(directory.descriptor, name, entry) == 0;
}

HeldEntry::HeldEntry(OpenDirectory &directory, const FileName &name)
    : file_system_(directory.file_system)
{
    error = directory.error != 0 ? directory.error
                                 : file_system_.hold_entry(directory.descriptor, name, descriptor_, seen);
}

HeldEntry::~HeldEntry()
{
    if (error == 0)
        file_system_.release_entry(descriptor_);
}

bool HeldEntry::is(const struct stat &entry) const
{
    return error == 0 && same_entry(seen, entry);
}

FileName interim_name(const FileName &new_name, int attempt)
{
    const QByteArray number = attempt == 0 ? QByteArray() : ' ' + QByteArray::number(attempt + 1);
    const QByteArray ending = QStringLiteral(" (w trakcie zmiany nazwy").toUtf8() + number + ").png";
    FileName base = new_name.endsWith(".png") ? new_name.chopped(4) : new_name;
    if (base.size() + ending.size() > NAME_MAX) {
        // Cut where a character starts, so that a UTF-8 name stays UTF-8.
        qsizetype cut = NAME_MAX - ending.size();
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;
        base.truncate(cut);
    }
    return base + ending;
}

PngRenameResult rename_png(OpenDirectory &directory, const FileName &old_name, const FileName &new_name,
                           const RenameConsent &consent)
{
    if (directory.error != 0)
        return rename_failed(directory, directory.error, old_name, new_name);
    if (consent.replaced)
        return replace(directory, old_name, new_name, consent.png, *consent.replaced);

    const int error = move_without_replacing(directory, old_name, new_name);
    if (error == 0)
        return {};
    // A link that leads nowhere counts as absent, so it gives way like an agreed replacement;
    // anything else found there was not asked about.
    if (error != EEXIST)
        return rename_failed(directory, error, old_name, new_name);
    const HeldEntry found(directory, new_name);
    if (found.error != 0 || !S_ISLNK(found.seen.st_mode) || target_exists(directory, new_name))
        return rename_failed(directory, error, old_name, new_name);
    return replace(directory, old_name, new_name, consent.png, found);
}
