// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A path as the failure texts show it: in single quotes, bytes that are not UTF-8 as \xNN
// (display_text).
QString quoted_path(const QByteArray &path);

// Describes a failure that concerns no one path: "[Errno N] <the system's message for N>", the
// message in the language the user's environment chooses for messages, as other programs say it.
QString failure_text(int error_number);

// Describes a failed file-system call: "[Errno N] <the system's message for N>: '<path>'".
QString failure_text(int error_number, const QByteArray &path);

// Describes a failed rename: "[Errno N] <message>: '<old path>' -> '<new path>'".
QString failure_text(int error_number, const QByteArray &old_path, const QByteArray &new_path);

// What a failure that escaped a piece of work's own checks says: memory that ran out reads like
// the failed system call it amounts to ("[Errno 12] ..."), another std::exception as
// "nieoczekiwany błąd: " and its what(), anything else as "nieoczekiwany błąd". Each caller
// reports the text its own way.
QString failure_text_of(const std::exception_ptr &failure);
// The same, for work on the file at `path`, which memory that ran out names.
QString failure_text_of(const std::exception_ptr &failure, const QByteArray &path);
