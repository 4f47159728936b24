// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Reading files and asking outside programs, as tests, benchmarks and fuzz seed makers do.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// The whole file at `path`; empty when it cannot be read.
inline QByteArray read_file(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file in memory named `name` holding `size` bytes at `data`, open at its start: its
// descriptor, or -1 when it could not be made.
inline int memory_file(const char *name, const void *data, std::size_t size)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::write(fd, data, size) != ssize_t(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The number on the "name: N" line of a /proc/self file (status, io); -1 when it is missing.
// Plain stdio, so that a child measuring its own memory allocates nothing for it.
inline long long proc_self_value(const char *file, const char *name)
{
    FILE *lines = std::fopen(file, "r");
    if (!lines)
        return -1;
    char line[256];
    long long value = -1;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, lines))
        if (std::strncmp(line, name, length) == 0 && line[length] == ':')
            value = std::strtoll(line + length + 1, nullptr, 10);
    std::fclose(lines);
    return value;
}

// ImageMagick's convert, or an empty text when it is not installed (Debian package imagemagick).
inline QString imagemagick_convert()
{
    return QStandardPaths::findExecutable(QStringLiteral("convert"));
}

// Runs ImageMagick's convert with `arguments`: false when it is not installed or fails.
inline bool run_imagemagick(const QStringList &arguments)
{
    const QString convert = imagemagick_convert();
    return !convert.isEmpty() && QProcess::execute(convert, arguments) == 0;
}
