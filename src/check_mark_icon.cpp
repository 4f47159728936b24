// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "check_mark_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Qt's default engine hands back an uninitialised pixmap, so every engine here starts from a
// transparent one. Each pixmap is drawn at the size asked for, which on a scaled screen is
// already the size in device pixels: the icon stays sharp at any scale.
class DrawnIconEngine : public QIconEngine
{
public:
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
};

// A white tick in a green disc, which reads on a light list and on a selected row alike.
class CheckMarkEngine final : public DrawnIconEngine
{
public:
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = qMin(rect.width(), rect.height());
        if (side <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(QRectF(rect).center() - QPointF(side / 2, side / 2));
        painter->scale(side / 16.0, side / 16.0);
        painter->setPen(Qt::NoPen);
        painter->setBrush(mode == QIcon::Disabled ? QColor(0x9e, 0x9e, 0x9e) : QColor(0x2e, 0x7d, 0x32));
        painter->drawEllipse(QRectF(0.5, 0.5, 15, 15));
        QPainterPath tick;
        tick.moveTo(4.2, 8.4);
        tick.lineTo(6.9, 11.0);
        tick.lineTo(11.8, 5.4);
        painter->setPen(QPen(Qt::white, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
        painter->restore();
    }
    QIconEngine *clone() const override { return new CheckMarkEngine; }
};

class BlankEngine final : public DrawnIconEngine
{
public:
    void paint(QPainter *, const QRect &, QIcon::Mode, QIcon::State) override {}
    QIconEngine *clone() const override { return new BlankEngine; }
};

} // namespace

QIcon check_mark_icon()
{
    return QIcon::fromTheme(QStringLiteral("emblem-ok-symbolic"), QIcon(new CheckMarkEngine));
}

QIcon blank_icon()
{
    return QIcon(new BlankEngine);
}
