// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_system.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace {

int result_of(int returned)
{
    return returned == 0 ? 0 : errno;
}

} // namespace

int FileSystem::status(const QByteArray &path, struct stat &result)
{
    return result_of(::stat(path.constData(), &result));
}

int FileSystem::link_status(const QByteArray &path, struct stat &result)
{
    return result_of(::lstat(path.constData(), &result));
}

int FileSystem::rename(const QByteArray &from, const QByteArray &to)
{
    return result_of(::rename(from.constData(), to.constData()));
}

int FileSystem::rename_without_replacing(const QByteArray &from, const QByteArray &to)
{
    return result_of(::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE));
}

int FileSystem::hard_link(const QByteArray &from, const QByteArray &to)
{
    return result_of(::link(from.constData(), to.constData()));
}

int FileSystem::remove(const QByteArray &path)
{
    return result_of(::unlink(path.constData()));
}
