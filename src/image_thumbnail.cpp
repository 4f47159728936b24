// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "image_thumbnail.h"

#include "failure_text.h"
#include "jpeg_thumbnail.h"
#include "qt_image_thumbnail.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A descriptor of a regular file, or -1 with errno set. Anything else (a directory, a FIFO, a
// device) is never opened here: opening some devices has effects of its own.
class RegularFile
{
public:
    explicit RegularFile(const QByteArray &path)
    {
        struct stat status{};
        if (::fstatat(AT_FDCWD, path.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode))
            return;
        // O_NONBLOCK: should the name be swapped for a FIFO in between, the open must not wait.
        fd_ = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0 && (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RegularFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace

Thumbnail image_thumbnail(const QByteArray &path, double scale)
{
    RegularFile file(path);
    // png_thumbnail() says why a path cannot be shown (missing, a directory, no permission) in
    // the program's one way.
    if (file.fd() < 0)
        return png_thumbnail(path, scale);

    unsigned char start[3] = {};
    ssize_t got;
    do
        got = ::pread(file.fd(), start, sizeof start, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return Thumbnail{QImage(), failure_text(errno, path)};

    static constexpr unsigned char jpeg_start[3] = {0xff, 0xd8, 0xff};
    if (got == sizeof start && std::memcmp(start, jpeg_start, sizeof start) == 0) {
        if (std::optional<Thumbnail> jpeg = jpeg_thumbnail(file.fd(), path, scale))
            return std::move(*jpeg);
        // CMYK: Qt's JPEG reader converts its colours.
        if (std::optional<Thumbnail> other = qt_image_thumbnail(file.fd(), path, scale, "jpeg"))
            return std::move(*other);
    } else if (got != 0 && start[0] != 0x89) {
        // 0x89 starts a PNG; anything else Qt may know.
        if (std::optional<Thumbnail> other = qt_image_thumbnail(file.fd(), path, scale))
            return std::move(*other);
    }
    return png_thumbnail(path, scale);
}
