// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/chosen_directory.h"

#include "pairing/file_system.h"

#include <QFile>
#include <QStringList>

namespace {

constexpr QChar replacement_character(0xFFFD);

// The one entry of `parent` whose name reads as `component`, as Qt would show it. A listing cut
// short by an error could have missed a look-alike, so it gives none.
std::optional<QByteArray> entry_read_as(const QByteArray &parent, const QString &component)
{
    FileSystem file_system;
    const OpenDirectory opened(file_system, parent);
    std::vector<FileName> names;
    if (opened.error != 0 || file_system.entry_names(opened.descriptor, names) != 0)
        return std::nullopt;
    std::optional<QByteArray> found;
    for (const FileName &name : names) {
        if (QFile::decodeName(name) != component)
            continue;
        if (found)
            return std::nullopt; // two entries read alike
        found = name;
    }
    return found;
}

} // namespace

std::optional<QByteArray> chosen_directory_bytes(const QString &path)
{
    QByteArray resolved;
    const QStringList components = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components[i];
        const QByteArray parent = i == 0 ? QByteArray(".") : resolved.isEmpty() ? QByteArray("/") : resolved;
        if (i > 0)
            resolved += '/';
        if (!component.contains(replacement_character)) {
            resolved += QFile::encodeName(component);
            continue;
        }
        const std::optional<QByteArray> entry = entry_read_as(parent, component);
        if (!entry)
            return std::nullopt;
        resolved += *entry;
    }
    return resolved;
}
