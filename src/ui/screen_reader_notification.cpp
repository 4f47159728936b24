// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/screen_reader_notification.h"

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
    [[maybe_unused]] static const bool factory_installed = [] {
        QAccessible::installFactory(notification_accessible);
        return true;
    }();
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
    waiting_ = !window()->isActiveWindow();
    if (!waiting_)
        show_anew();
}

bool ScreenReaderNotification::eventFilter(QObject *watched, QEvent *event)
{
    // Nothing may leave an event filter or a timer's call; a text that failed to show stays unsaid.
    if (waiting_ && watched == window() && event->type() == QEvent::WindowActivate) {
        try {
            // The activation gives the focus back, and the screen reader reads it, after this
            // event: the text follows on the next turn of the event loop, unless a newer text has
            // been read out by then.
            QTimer::singleShot(0, this, [this] {
                try {
                    if (waiting_) {
                        waiting_ = false;
                        show_anew();
                    }
                } catch (...) {
                }
            });
        } catch (...) {
        }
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
