// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/file_system.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// For calls that return 0 on success and -1 with errno set on failure. The result is 0 or the
// errno value, the convention of every method here.
int result_of(int returned)
{
    return returned == 0 ? 0 : errno;
}

} // namespace

// O_PATH gives a handle that names the directory but cannot read its entries. O_DIRECTORY makes a
// non-directory fail here rather than later. On failure the descriptor is negative.
int FileSystem::open_directory(const QByteArray &path, int &descriptor)
{
    descriptor = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptor >= 0 ? 0 : errno;
}

void FileSystem::close_directory(int descriptor)
{
    ::close(descriptor);
}

// With O_PATH, O_NOFOLLOW opens a symbolic link itself, so fstat describes the link. When fstat
// fails, the descriptor is closed and set to -1, so a caller never releases it twice.
int FileSystem::hold_entry(int directory, const FileName &name, int &descriptor, struct stat &result)
{
    descriptor = ::openat(directory, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    if (::fstat(descriptor, &result) == 0)
        return 0;
    const int error = errno;
    ::close(descriptor);
    descriptor = -1;
    return error;
}

void FileSystem::release_entry(int descriptor)
{
    ::close(descriptor);
}

// Follows a symbolic link; link_status describes the link itself.
int FileSystem::status(int directory, const FileName &name, struct stat &result)
{
    return result_of(::fstatat(directory, name.constData(), &result, 0));
}

int FileSystem::link_status(int directory, const FileName &name, struct stat &result)
{
    return result_of(::fstatat(directory, name.constData(), &result, AT_SYMLINK_NOFOLLOW));
}

int FileSystem::rename(int directory, const FileName &from, const FileName &to)
{
    return result_of(::renameat(directory, from.constData(), directory, to.constData()));
}

// Fails rather than replacing an existing `to`, where rename would replace it.
int FileSystem::rename_without_replacing(int directory, const FileName &from, const FileName &to)
{
    return result_of(::renameat2(directory, from.constData(), directory, to.constData(), RENAME_NOREPLACE));
}

int FileSystem::exchange(int directory, const FileName &first, const FileName &second)
{
    // Swaps the two names atomically, so both must exist.
    return result_of(::renameat2(directory, first.constData(), directory, second.constData(), RENAME_EXCHANGE));
}

int FileSystem::hard_link(int directory, const FileName &from, const FileName &to)
{
    return result_of(::linkat(directory, from.constData(), directory, to.constData(), 0));
}

int FileSystem::remove(int directory, const FileName &name)
{
    return result_of(::unlinkat(directory, name.constData(), 0));
}

int FileSystem::entry_names(int directory, std::vector<FileName> &names)
{
    // The descriptor is O_PATH, which cannot be read: the directory is opened through it.
    const int readable = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return errno;
    // On success fdopendir owns `readable`, and closedir closes it. On failure it must be closed
    // here.
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::fdopendir(readable), ::closedir);
    if (!listing) {
        const int error = errno;
        ::close(readable);
        return error;
    }
    // Cleared only after the directory opened, so an early failure leaves `names` untouched.
    names.clear();
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(listing.get());
        if (!entry)
            return errno;
        const FileName name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
}

OpenDirectory::OpenDirectory(FileSystem &file_system, const QByteArray &path)
    : file_system(file_system)
    , path(path)
{
    error = file_system.open_directory(path, descriptor);
}

// The descriptor is closed only when the open succeeded.
OpenDirectory::~OpenDirectory()
{
    if (error == 0)
        file_system.close_directory(descriptor);
}
