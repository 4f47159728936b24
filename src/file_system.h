// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <sys/stat.h>

// The few file-system calls that the rename makes, behind one seam so that tests can make any
// one of them fail. Each returns 0 on success or the errno value of the failure; paths are bytes.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // stat(2): follows links.
    virtual int status(const QByteArray &path, struct stat &result);
    // lstat(2): a link is looked at itself.
    virtual int link_status(const QByteArray &path, struct stat &result);
    // rename(2): replaces whatever is at `to`.
    virtual int rename(const QByteArray &from, const QByteArray &to);
    // renameat2(2) with RENAME_NOREPLACE: EEXIST when `to` exists; EINVAL or ENOTSUP where the
    // file system does not offer it.
    virtual int rename_without_replacing(const QByteArray &from, const QByteArray &to);
    // link(2): a second name for the entry at `from` (a link at `from` is not followed).
    virtual int hard_link(const QByteArray &from, const QByteArray &to);
    // unlink(2).
    virtual int remove(const QByteArray &path);
};
