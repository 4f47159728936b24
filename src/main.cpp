// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_assigner_app.h"
#include "file_system.h"
#include "polish_translation.h"
#include "user_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

int main(int argc, char *argv[])
{
    // The program's only voice is its window: what Qt would print (a damaged picture handed to
    // one of its image readers, say) is dropped.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("file-assigner"));
    // Lets the desktop match the window with its menu entry (and its icon) on Wayland.
    QGuiApplication::setDesktopFileName(QStringLiteral(FILE_ASSIGNER_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(FILE_ASSIGNER_APP_ID),
                                                 QIcon(QStringLiteral(":/icons/" FILE_ASSIGNER_APP_ID ".png"))));
    install_polish_translation(application);

    QtUserDialogs dialogs;
    FileSystem file_system;
    QWidget window;
    FileAssignerApp app(window, dialogs, file_system);
    window.show();
    return QApplication::exec();
}
