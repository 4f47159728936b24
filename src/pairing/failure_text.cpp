// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/failure_text.h"

#include "pairing/file_name.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

// The "[Errno N] message: " head that both path forms of failure_text begin with.
QString errno_prefix(int error_number)
{
    return failure_text(error_number) + QStringLiteral(": ");
}

// Rethrows the stored exception to sort it by type. Running out of memory is told as ENOMEM, with
// the path when one is given. Any other std::exception gives its what() text, decoded as local
// 8-bit. Anything else, caught and dropped by the last handler, falls through to "unknown
// failure".
QString escaped_failure_text(const std::exception_ptr &failure, const QByteArray *path)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return path ? failure_text(ENOMEM, *path) : failure_text(ENOMEM);
    } catch (const std::exception &exception) {
        return QString::fromLocal8Bit(exception.what());
    } catch (...) {
    }
    return QStringLiteral("unknown failure");
}

} // namespace

QString quoted_path(const QByteArray &path)
{
    return QLatin1Char('\'') + display_text(path) + QLatin1Char('\'');
}

// The errno number, then strerror's text for it, decoded as local 8-bit: "[Errno N] text".
QString failure_text(int error_number)
{
    return QStringLiteral("[Errno %1] %2").arg(error_number).arg(QString::fromLocal8Bit(std::strerror(error_number)));
}

QString failure_text(int error_number, const QByteArray &path)
{
    return errno_prefix(error_number) + quoted_path(path);
}

// Both paths are quoted, joined by " -> ", after the errno head.
QString failure_text(int error_number, const QByteArray &old_path, const QByteArray &new_path)
{
    return errno_prefix(error_number) + quoted_path(old_path) + QStringLiteral(" -> ") + quoted_path(new_path);
}

// The same text as the path form, but with no path for a bad_alloc.
QString failure_text_of(const std::exception_ptr &failure)
{
    return escaped_failure_text(failure, nullptr);
}

QString failure_text_of(const std::exception_ptr &failure, const QByteArray &path)
{
    return escaped_failure_text(failure, &path);
}
