// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "base/file_name.h"

#include <QByteArray>

#include <vector>

#include <sys/stat.h>

// The few file-system calls that the rename makes, behind one seam so that tests can make any
// one of them fail. Every call but the first is made relative to a directory opened once, with
// bare names: the operation stays in that directory should it be moved, and no path it forms can
// grow past PATH_MAX. Each returns 0 on success or the errno value of the failure.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    // open(2) with O_PATH | O_DIRECTORY: the descriptor lands in `descriptor`.
    virtual int open_directory(const QByteArray &path, int &descriptor);
    virtual void close_directory(int descriptor);
    // openat(2) with O_PATH | O_NOFOLLOW, then fstat(2): the entry itself (a link is not
    // followed), held so that its inode number stays its own while the descriptor is open.
    virtual int hold_entry(int directory, const FileName &name, int &descriptor, struct stat &result);
    virtual void release_entry(int descriptor);
    // fstatat(2): follows links.
    virtual int status(int directory, const FileName &name, struct stat &result);
    // fstatat(2) with AT_SYMLINK_NOFOLLOW: a link is looked at itself.
    virtual int link_status(int directory, const FileName &name, struct stat &result);
    // renameat(2): replaces whatever is at `to`.
    virtual int rename(int directory, const FileName &from, const FileName &to);
    // renameat2(2) with RENAME_NOREPLACE: EEXIST when `to` exists; EINVAL or ENOTSUP where the
    // file system does not offer it.
    virtual int rename_without_replacing(int directory, const FileName &from, const FileName &to);
    // renameat2(2) with RENAME_EXCHANGE: the two entries trade names at once. EINVAL or ENOTSUP
    // where the file system does not offer it.
    virtual int exchange(int directory, const FileName &first, const FileName &second);
    // linkat(2): a second name for the entry `from` (a link at `from` is not followed).
    virtual int hard_link(int directory, const FileName &from, const FileName &to);
    // unlinkat(2).
    virtual int remove(int directory, const FileName &name);
    // readdir(3) of the directory itself: the names its entries really have, byte for byte,
    // where a lookup may also find an entry under another spelling.
    virtual int entry_names(int directory, std::vector<FileName> &names);
};

// The chosen directory, open for the time of one operation. `error` is 0 once it is open.
class OpenDirectory
{
public:
    OpenDirectory(FileSystem &file_system, const QByteArray &path);
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory &) = delete;
    OpenDirectory &operator=(const OpenDirectory &) = delete;

    // The full path of an entry, for the user to read; the calls themselves use the name.
    QByteArray path_of(const FileName &name) const { return join_path(path, name); }

    FileSystem &file_system;
    const QByteArray path;
    int descriptor = -1;
    int error = 0;
};
