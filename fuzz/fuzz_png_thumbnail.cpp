// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

// libFuzzer target: any bytes, as a file, through the whole way from file name to thumbnail.

#include "preview/image_thumbnail.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

// Qt's image readers describe damaged input on the terminal, as the program never lets them; the
// fuzzer's own report stays readable.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // An in-memory file keeps the disk out of the loop; it is reached by a path like any other.
    static const int fd = ::memfd_create("fuzz.png", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    static const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    // Once per input, at a scale of 1 or 1.5 (a high-density screen) by the input's length: a
    // second decode of the same bytes would cost as much again and seldom reach new code.
    image_thumbnail(path, size % 2 == 0 ? 1.0 : 1.5);
    return 0;
}
