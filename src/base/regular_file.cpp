// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/regular_file.h"

#include "base/failure_text.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names the kind of entry that is neither a regular file nor a directory, for the failure text; a
// mode that matches none of the four tests keeps the generic "plik specjalny".
QString not_regular_file(mode_t mode, const QByteArray &path)
{
    QString kind = QStringLiteral("plik specjalny");
    if (S_ISFIFO(mode))
        kind = QStringLiteral("potok nazwany");
    else if (S_ISCHR(mode))
        kind = QStringLiteral("urządzenie znakowe");
    else if (S_ISBLK(mode))
        kind = QStringLiteral("urządzenie blokowe");
    else if (S_ISSOCK(mode))
        kind = QStringLiteral("gniazdo");
    return QStringLiteral("to nie jest zwykły plik, lecz %1: ").arg(kind) + quoted_path(path);
}

} // namespace

RegularFile::RegularFile(const QByteArray &path)
    : RegularFile(path, {})
{
}

RegularFile::RegularFile(const QByteArray &path, const std::function<void()> &before_open)
{
    struct stat named{};
    // Flags 0 follow symbolic links, so a link to a regular file passes and is judged by what it
    // points to.
    if (::fstatat(AT_FDCWD, path.constData(), &named, 0) != 0) {
        failure_ = failure_text(errno, path);
        return;
    }
    // A directory gets the ordinary errno text for EISDIR rather than the special-file wording.
    if (S_ISDIR(named.st_mode)) {
        failure_ = failure_text(EISDIR, path);
        return;
    }
    if (!S_ISREG(named.st_mode)) {
        failure_ = not_regular_file(named.st_mode, path);
        return;
    }
    if (before_open)
        before_open();
    // Should a FIFO or a terminal take the file's place before the open, it neither hangs the
    // window nor becomes the controlling terminal.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        failure_ = failure_text(errno, path);
        return;
    }
    struct stat opened{};
    // The open descriptor is looked at again because the path may have changed after fstatat; on
    // this and every later failure the descriptor is closed, so a failed object owns nothing.
    if (::fstat(fd, &opened) != 0) {
        failure_ = failure_text(errno, path);
        ::close(fd);
        return;
    }
    // Equal device and inode prove that the open reached the very entry that was checked before
    // it.
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !S_ISREG(opened.st_mode)) {
        failure_ = QStringLiteral("plik został zastąpiony innym w trakcie otwierania: ") + quoted_path(path);
        ::close(fd);
        return;
    }
    // fd_ and size_ are set only here, after every check; on any earlier return fd_ stays -1 and
    // failure_ holds the reason.
    fd_ = fd;
    size_ = std::uint64_t(opened.st_size);
}

RegularFile::~RegularFile()
{
    // Only a descriptor this object opened is closed, and copying is deleted, so no second object
    // can close it again.
    if (fd_ >= 0)
        ::close(fd_);
}
