// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "user_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// A modal box whose text is shown as written: the texts hold file names, and a name such as
// "a<b>b.png" is not markup.
QMessageBox::StandardButton run_box(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton answer_on_return,
                                    QMessageBox::StandardButton answer_on_escape)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(answer_on_return);
    box.setEscapeButton(answer_on_escape);
    return QMessageBox::StandardButton(box.exec());
}

QMessageBox::Icon icon_of(UserDialogs::MessageKind kind)
{
    switch (kind) {
    case UserDialogs::MessageKind::information:
        return QMessageBox::Information;
    case UserDialogs::MessageKind::warning:
        return QMessageBox::Warning;
    case UserDialogs::MessageKind::error:
        break;
    }
    return QMessageBox::Critical;
}

} // namespace

QString QtUserDialogs::choose_directory(QWidget *parent, const QString &title)
{
    // Only the title: the chooser starts where the toolkit likes, and the path need not exist.
    return QFileDialog::getExistingDirectory(parent, title);
}

void QtUserDialogs::show_message(QWidget *parent, MessageKind kind, const QString &title, const QString &text)
{
    run_box(parent, icon_of(kind), title, text, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtUserDialogs::ask_yes_no(QWidget *parent, const QString &title, const QString &text)
{
    return run_box(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::Yes, QMessageBox::No)
        == QMessageBox::Yes;
}
