// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "failure_text.h"

#include "file_name.h"

#include <cstring>

namespace {

// The shared head of both path forms: the errno text followed by ": ".
QString errno_prefix(int error_number)
{
    return failure_text(error_number) + QStringLiteral(": ");
}

} // namespace

QString quoted_path(const QByteArray &path)
{
    // The quotes surround the UTF-8 decoding of the bytes from display_text, not the raw bytes.
    return QLatin1Char('\'') + display_text(path) + QLatin1Char('\'');
}

QString failure_text(int error_number)
{
    // strerror's message is decoded from the local 8-bit encoding, so its words follow the locale;
    // ENOENT gives "[Errno 2] " and then that message.
    return QStringLiteral("[Errno %1] %2").arg(error_number).arg(QString::fromLocal8Bit(std::strerror(error_number)));
}

QString failure_text(int error_number, const QByteArray &path)
{
    return errno_prefix(error_number) + quoted_path(path);
}

QString failure_text(int error_number, const QByteArray &old_path, const QByteArray &new_path)
{
    // A failure about two names, such as a rename, reads as the prefix, then 'old' -> 'new'.
    return errno_prefix(error_number) + quoted_path(old_path) + QStringLiteral(" -> ") + quoted_path(new_path);
}
