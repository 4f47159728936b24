// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "base/failure_text.h"

#include "base/file_name.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include <locale.h>

namespace {

// What the program says of a failure it cannot name: nothing escapes its own checks but memory
// that runs out, so anything else is a fault of the program or of a library.
QString unexpected_failure()
{
    return QStringLiteral("nieoczekiwany błąd");
}

// The system's message for `error_number` in the language the user chose for messages (LC_ALL,
// LC_MESSAGES or LANG, and LANGUAGE as gettext reads it). QApplication sets the C library's
// locale from the same variables, but the core does not count on it: a benchmark or a fuzzer
// runs it without one. The character set comes with them: gettext writes the message in the
// locale's own, which in the C locale would turn every Polish letter into '?'.
QString system_message(int error_number)
{
    const std::unique_ptr<std::remove_pointer_t<locale_t>, decltype(&::freelocale)> messages(
        ::newlocale(LC_CTYPE_MASK | LC_MESSAGES_MASK, "", locale_t(nullptr)), &::freelocale);
    if (!messages)
        return QString::fromLocal8Bit(std::strerror(error_number));
    return QString::fromLocal8Bit(::strerror_l(error_number, messages.get()));
}

QString errno_prefix(int error_number)
{
    return failure_text(error_number) + QStringLiteral(": ");
}

QString escaped_failure_text(const std::exception_ptr &failure, const QByteArray *path)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return path ? failure_text(ENOMEM, *path) : failure_text(ENOMEM);
    } catch (const std::exception &exception) {
        return unexpected_failure() + QStringLiteral(": ") + QString::fromLocal8Bit(exception.what());
    } catch (...) {
    }
    return unexpected_failure();
}

} // namespace

QString quoted_path(const QByteArray &path)
{
    return QLatin1Char('\'') + display_text(path) + QLatin1Char('\'');
}

QString failure_text(int error_number)
{
    return QStringLiteral("[Errno %1] %2").arg(error_number).arg(system_message(error_number));
}

QString failure_text(int error_number, const QByteArray &path)
{
    return errno_prefix(error_number) + quoted_path(path);
}

QString failure_text(int error_number, const QByteArray &old_path, const QByteArray &new_path)
{
    return errno_prefix(error_number) + quoted_path(old_path) + QStringLiteral(" -> ") + quoted_path(new_path);
}

QString failure_text_of(const std::exception_ptr &failure)
{
    return escaped_failure_text(failure, nullptr);
}

QString failure_text_of(const std::exception_ptr &failure, const QByteArray &path)
{
    return escaped_failure_text(failure, &path);
}
