// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

QString QtUserDialogs::choose_directory(QWidget *parent, const QString &title)
{
    // Only the title: the chooser starts where the toolkit likes, and the path need not exist.
    return QFileDialog::getExistingDirectory(parent, title);
}

void QtUserDialogs::show_message(QWidget *parent, MessageKind kind, const QString &title, const QString &text)
{
    switch (kind) {
    case MessageKind::information:
        QMessageBox::information(parent, title, text);
        break;
    case MessageKind::warning:
        QMessageBox::warning(parent, title, text);
        break;
    case MessageKind::error:
        QMessageBox::critical(parent, title, text);
        break;
    }
}

bool QtUserDialogs::ask_yes_no(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
