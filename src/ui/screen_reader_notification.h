// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QWidget>

// Qt 6.4 has no announcement API, so a text reaches a screen reader as a notification object
// shown anew: Orca speaks a Notification that appears, wherever the focus is, and passes over a
// label whose text changes away from the focus.
// The widget takes no room, draws nothing, never takes the focus and lets the mouse through; only
// the accessibility tree shows it.
class ScreenReaderNotification final : public QWidget
{
public:
    // `parent` is a widget of the window whose news it reads out.
    explicit ScreenReaderNotification(QWidget *parent);

    // Has `text` read out once, the focus staying where it is. While another window stands in
    // front of this one (a message box or the directory chooser that has just closed, before the
    // window manager hands the focus back), the text waits until this window is active again and
    // comes after what the returning focus says, which would otherwise cut it off. Of texts that
    // wait, only the last is read out. A window that is not on screen yet says nothing: it opens
    // with its text in place.
    void announce(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show_anew();

    QString text_;
    bool waiting_ = false;
};
