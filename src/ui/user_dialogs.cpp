// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/user_dialogs.h"

#include "pairing/chosen_directory.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <sys/stat.h>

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

// Qt's own chooser, but for one check. It tells whether the chosen directory exists by encoding
// the path's text again, and a name that is not UTF-8 does not survive that (its bytes have become
// U+FFFD): such a directory could never be chosen. It is let through, when Return is pressed on
// its path, if the path names one directory among the real entries, as the program finds it.
class DirectoryChooser final : public QFileDialog
{
public:
    DirectoryChooser(QWidget *parent, const QString &title)
        : QFileDialog(parent, title)
    {
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && chosen.first().contains(QChar(0xFFFD)) && !QFileInfo::exists(chosen.first())) {
            const std::optional<QByteArray> bytes = chosen_directory_bytes(chosen.first());
            struct stat entry {};
            if (bytes && ::stat(bytes->constData(), &entry) == 0 && S_ISDIR(entry.st_mode)) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }
};

} // namespace

QString QtUserDialogs::choose_directory(QWidget *parent, const QString &title)
{
    // Only the title: the chooser starts where the toolkit likes.
    DirectoryChooser chooser(parent, title);
    if (chooser.exec() != QDialog::Accepted)
        return {};
    return chooser.selectedFiles().value(0);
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
