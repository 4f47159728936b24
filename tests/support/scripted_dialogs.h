// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/user_dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>

// Plays the user's part: answers from a script, and records every box the program opens.
class ScriptedDialogs final : public UserDialogs
{
public:
    struct Message
    {
        MessageKind kind;
        QString title;
        QString text;
        bool operator==(const Message &) const = default;
    };
    struct Question
    {
        QString title;
        QString text;
        bool operator==(const Question &) const = default;
    };

    QStringList directory_answers; // taken from the front; "" or none left is a cancel
    QList<bool> question_answers;  // taken from the front; none left answers No
    QStringList chooser_titles;
    QList<Message> messages;
    QList<Question> questions;
    std::function<void()> while_open; // runs while a box is open, to look at the window then

    QString choose_directory(QWidget *, const QString &title) override
    {
        chooser_titles.append(title);
        return directory_answers.isEmpty() ? QString() : directory_answers.takeFirst();
    }

    void show_message(QWidget *, MessageKind kind, const QString &title, const QString &text) override
    {
        messages.append({kind, title, text});
        if (while_open)
            while_open();
    }

    bool ask_yes_no(QWidget *, const QString &title, const QString &text) override
    {
        questions.append({title, text});
        if (while_open)
            while_open();
        return question_answers.isEmpty() ? false : question_answers.takeFirst();
    }
};

// How QCOMPARE shows a message or a question that differs.
inline char *toString(const ScriptedDialogs::Message &message)
{
    const char *kinds[] = {"information", "warning", "error"};
    return QTest::toString(QStringLiteral("%1 \"%2\": %3")
                               .arg(QLatin1String(kinds[int(message.kind)]), message.title, message.text));
}

inline char *toString(const ScriptedDialogs::Question &question)
{
    return QTest::toString(QStringLiteral("question \"%1\": %2").arg(question.title, question.text));
}
