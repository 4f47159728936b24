// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pairing/file_system.h"
#include "ui/file_assigner_app.h"
#include "ui/polish_translation.h"
#include "ui/user_dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

#include <atomic>

#include <unistd.h>

namespace {

// True while QApplication opens its platform: a fatal message from Qt then means there is no
// display to show the window on.
std::atomic<bool> opening_display{false};

// The program's only voice is its window: what Qt would print (a damaged picture handed to one of
// its image readers, say) is dropped. Without a window there is no other voice than one line on
// stderr, and an exit, rather than the abort that follows Qt's fatal message.
void handle_message(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type != QtFatalMsg || !opening_display)
        return;
    static constexpr char no_display[] =
        "file-assigner: brak ekranu: nie można połączyć się z serwerem wyświetlania (X11 ani Wayland).\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, no_display, sizeof no_display - 1);
    _exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    qInstallMessageHandler(handle_message);
    opening_display = true;
    QApplication application(argc, argv);
    opening_display = false;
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
