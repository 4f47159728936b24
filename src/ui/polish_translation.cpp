// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/polish_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool install_polish_translation(QCoreApplication &application)
{
    // Polish also becomes the default locale, so QLocale formatting follows it whatever the
    // system's.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    auto *translator = new QTranslator(&application);
    // Searches Qt's installed translations directory for a file such as qtbase_pl.
    if (!translator->load(QLocale(QLocale::Polish), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Freed at once, not left parented to the application.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
