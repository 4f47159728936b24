# SPDX-FileCopyrightText: 2026 The file-assigner authors
# SPDX-License-Identifier: GPL-3.0-or-later

"""A FUSE file system over a backing directory that answers as an unreliable one can. Like many
FUSE file systems it offers no renameat2 flags (libfuse 2 has no rename2, so the kernel answers
EINVAL for RENAME_NOREPLACE and RENAME_EXCHANGE), and the kernel caches its lookups for a second,
its default. The file CONTROL, read afresh at every call, may ask it to lie:
  unlink-lies NAME      the unlink of NAME is done, then reported as EIO
  readlink-misses NAME  the next readlink of NAME answers ENOENT, once
With --ignore-case it ignores letter case as FAT does: a name reaches the entry spelt otherwise
(one inode under both spellings, so a rename from one spelling to the other does nothing), and it
has no hard links.
Usage: lying_fs.py BACKING MOUNTPOINT CONTROL [--ignore-case] (runs until unmounted)"""
import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class LyingFileSystem(Operations):
    def __init__(self, backing, control, ignores_case):
        self.backing = backing
        self.control = control
        self.ignores_case = ignores_case

    def _path(self, path):
        resolved = self.backing
        for name in [part for part in path.split("/") if part]:
            if self.ignores_case and not os.path.lexists(os.path.join(resolved, name)):
                try:
                    name = next((entry for entry in os.listdir(resolved) if entry.lower() == name.lower()), name)
                except OSError:
                    pass
            resolved = os.path.join(resolved, name)
        return resolved

    def _faults(self):
        try:
            with open(self.control) as faults:
                return [line.split(None, 1) for line in faults.read().splitlines() if line.strip()]
        except FileNotFoundError:
            return []

    def _take(self, kind, path):
        """True when CONTROL asks for this lie at this name; a once-only lie is struck off."""
        name = os.path.basename(path)
        faults = self._faults()
        for fault in faults:
            if fault == [kind, name]:
                if kind == "readlink-misses":
                    faults.remove(fault)
                    with open(self.control, "w") as rest:
                        rest.write("".join(" ".join(f) + "\n" for f in faults))
                return True
        return False

    def _call(self, function, *arguments):
        try:
            return function(*arguments)
        except OSError as failure:
            raise FuseOSError(failure.errno)

    def getattr(self, path, fh=None):
        status = self._call(os.lstat, self._path(path))
        return {key: getattr(status, key) for key in
                ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime", "st_mtime", "st_ctime", "st_ino")}

    def readdir(self, path, fh):
        return [".", ".."] + self._call(os.listdir, self._path(path))

    def readlink(self, path):
        if self._take("readlink-misses", path):
            raise FuseOSError(errno.ENOENT)
        return self._call(os.readlink, self._path(path))

    def unlink(self, path):
        self._call(os.unlink, self._path(path))
        if self._take("unlink-lies", path):
            raise FuseOSError(errno.EIO)

    def rmdir(self, path):
        self._call(os.rmdir, self._path(path))

    def mkdir(self, path, mode):
        self._call(os.mkdir, self._path(path), mode)

    def mknod(self, path, mode, dev):
        self._call(os.mknod, self._path(path), mode, dev)

    def symlink(self, target, source):
        self._call(os.symlink, source, self._path(target))

    def link(self, target, source):
        if self.ignores_case:
            raise FuseOSError(errno.EPERM)
        self._call(os.link, self._path(source), self._path(target))

    def rename(self, old, new):
        self._call(os.rename, self._path(old), self._path(new))

    def chmod(self, path, mode):
        self._call(os.chmod, self._path(path), mode)

    def chown(self, path, uid, gid):
        self._call(os.lchown, self._path(path), uid, gid)

    def utimens(self, path, times=None):
        self._call(os.utime, self._path(path), times)

    def truncate(self, path, length, fh=None):
        self._call(os.truncate, self._path(path), length)

    def open(self, path, flags):
        return self._call(os.open, self._path(path), flags)

    def create(self, path, mode, fi=None):
        return self._call(os.open, self._path(path), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode)

    def read(self, path, size, offset, fh):
        return self._call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self._call(os.pwrite, fh, data, offset)

    def release(self, path, fh):
        self._call(os.close, fh)

    def flush(self, path, fh):
        return 0

    def statfs(self, path):
        status = self._call(os.statvfs, self._path(path))
        return {key: getattr(status, key) for key in
                ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_flag",
                 "f_frsize", "f_namemax")}


if __name__ == "__main__":
    backing, mountpoint, control = sys.argv[1:4]
    FUSE(LyingFileSystem(backing, control, "--ignore-case" in sys.argv[4:]), mountpoint, foreground=True,
         use_ino=True)
