// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// A regular file (or a link to one) opened for reading, or why it was not. Nothing else is ever
// opened: opening a device can act on it (a serial line, a tape, a watchdog), and opening a FIFO
// wakes a writer waiting on it. The type is checked before the open, and the open is checked to
// have reached that same file.
class RegularFile
{
public:
    explicit RegularFile(const QByteArray &path);
    // The same, with `before_open` run between the type check and the open: the instant in which
    // another process can put something else at the path, which tests fill that way.
    RegularFile(const QByteArray &path, const std::function<void()> &before_open);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // -1 when the file was not opened; failure() then says why, in the program's failure-text
    // form for a failed call ("[Errno N] message: 'path'") or as "to nie jest zwykły plik, lecz ...".
    int fd() const { return fd_; }
    // The file's size when it was opened.
    std::uint64_t size() const { return size_; }
    const QString &failure() const { return failure_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    QString failure_;
};
