// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pairing/file_system.h"
#include "scripted_dialogs.h"
#include "ui/file_assigner_app.h"

#include <QString>
#include <QTest>
#include <QWidget>

// The program's window, shown, with the user played by ScriptedDialogs. It renames through the
// real file-system calls unless it is handed others (tests make them fail); those must outlive it.
class WindowFixture
{
    // Declared first, as the app holds on to it; the fixture's constructors only bind it.
    FileSystem real_file_system_;

public:
    WindowFixture()
        : WindowFixture(real_file_system_)
    {
    }
    explicit WindowFixture(FileSystem &file_system)
        : app(master, dialogs, file_system)
    {
        master.show();
        if (!QTest::qWaitForWindowExposed(&master))
            qFatal("the window was never exposed");
    }
    WindowFixture(const WindowFixture &) = delete;
    WindowFixture &operator=(const WindowFixture &) = delete;

    // "Wybierz katalog", with the user picking `path`.
    void choose(const QString &path)
    {
        dialogs.directory_answers.append(path);
        app.select_directory();
    }

    QWidget master;
    ScriptedDialogs dialogs;
    FileAssignerApp app;
};
