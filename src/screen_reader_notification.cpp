// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "screen_reader_notification.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QTimer>

namespace {

QAccessibleInterface *notification_accessible(const QString &, QObject *object)
{
    if (auto *notification = dynamic_cast<ScreenReaderNotification *>(object))
        return new QAccessibleWidget(notification, QAccessible::Notification);
    return nullptr;
}

} // namespace

ScreenReaderNotification::ScreenReaderNotification(QWidget *parent)
    : QWidget(parent)
{
    static const bool factory_installed = [] {
        QAccessible::installFactory(notification_accessible);
        return true;
    }();
    (void)factory_installed;
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    // Hidden until it has news: shown with its window, it would read the window's first text out
    // over the window's own title.
    hide();
    window()->installEventFilter(this);
}

void ScreenReaderNotification::announce(const QString &text)
{
    text_ = text;
    if (!window()->isVisible()) {
        setAccessibleName(text_);
        return;
    }
    if (window()->isActiveWindow())
        show_anew();
    else
        waiting_ = true;
}

bool ScreenReaderNotification::eventFilter(QObject *watched, QEvent *event)
{
    if (waiting_ && watched == window() && event->type() == QEvent::WindowActivate) {
        waiting_ = false;
        // The activation gives the focus back, and the screen reader reads it, after this event:
        // the text follows on the next turn of the event loop.
        QTimer::singleShot(0, this, [this] { show_anew(); });
    }
    return QWidget::eventFilter(watched, event);
}

void ScreenReaderNotification::show_anew()
{
    // Renamed while hidden, so that only the appearance is news.
    hide();
    setAccessibleName(text_);
    show();
}
