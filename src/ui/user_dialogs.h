// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QWidget;

// Everything through which the program asks the user something or tells them something.
// The window uses QtUserDialogs; tests hand it a scripted implementation.
class UserDialogs
{
public:
    enum class MessageKind { information, warning, error };

    virtual ~UserDialogs() = default;

    // The modal directory chooser; an empty result means the user cancelled.
    virtual QString choose_directory(QWidget *parent, const QString &title) = 0;
    virtual void show_message(QWidget *parent, MessageKind kind, const QString &title, const QString &text) = 0;
    // A Yes/No question whose default is Yes; Escape or closing the box answers No.
    virtual bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) = 0;
};

// Modal QFileDialog and QMessageBox.
class QtUserDialogs final : public UserDialogs
{
public:
    QString choose_directory(QWidget *parent, const QString &title) override;
    void show_message(QWidget *parent, MessageKind kind, const QString &title, const QString &text) override;
    bool ask_yes_no(QWidget *parent, const QString &title, const QString &text) override;
};
