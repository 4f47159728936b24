// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_system.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The wrapped calls return 0 on success and -1 with errno set on failure, so errno is read only
// when the call failed.
int result_of(int returned)
{
    return returned == 0 ? 0 : errno;
}

} // namespace

int FileSystem::open_directory(const QByteArray &path, int &descriptor)
{
    // O_PATH gives a descriptor that serves only as the base for the *at calls below; O_DIRECTORY
    // makes the open fail with ENOTDIR on anything but a directory.
    descriptor = ::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // On failure descriptor holds -1 and the errno value is returned.
    return descriptor >= 0 ? 0 : errno;
}

void FileSystem::close_directory(int descriptor)
{
    ::close(descriptor);
}

int FileSystem::status(int directory, const FileName &name, struct stat &result)
{
    // Each name is resolved relative to the open directory descriptor, so the directory's own path
    // is looked up only once, when it is opened.
    return result_of(::fstatat(directory, name.constData(), &result, 0));
}

int FileSystem::link_status(int directory, const FileName &name, struct stat &result)
{
    // AT_SYMLINK_NOFOLLOW makes a symbolic link report on itself rather than on its target.
    return result_of(::fstatat(directory, name.constData(), &result, AT_SYMLINK_NOFOLLOW));
}

int FileSystem::rename(int directory, const FileName &from, const FileName &to)
{
    return result_of(::renameat(directory, from.constData(), directory, to.constData()));
}

int FileSystem::rename_without_replacing(int directory, const FileName &from, const FileName &to)
{
    // Both names lie in the same directory; with RENAME_NOREPLACE the kernel fails with EEXIST
    // rather than replace an existing `to`.
    return result_of(::renameat2(directory, from.constData(), directory, to.constData(), RENAME_NOREPLACE));
}

int FileSystem::hard_link(int directory, const FileName &from, const FileName &to)
{
    // With flags 0, linkat does not follow a symbolic link at `from`; the new name refers to the
    // link itself.
    return result_of(::linkat(directory, from.constData(), directory, to.constData(), 0));
}

int FileSystem::remove(int directory, const FileName &name)
{
    return result_of(::unlinkat(directory, name.constData(), 0));
}

OpenDirectory::OpenDirectory(FileSystem &file_system, const QByteArray &path)
    : file_system(file_system)
    , path(path)
{
    // The open's errno is kept in error; zero means descriptor is valid.
    error = file_system.open_directory(path, descriptor);
}

OpenDirectory::~OpenDirectory()
{
    // The descriptor is closed only when its open succeeded, so a failed open leaves nothing to
    // close.
    if (error == 0)
        file_system.close_directory(descriptor);
}
