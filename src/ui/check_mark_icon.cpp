// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/check_mark_icon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace {

// The lists take the application's palette, and an icon is asked for its pixels each time a row
// is drawn, so a mark read from the palette here follows a switch of colour scheme.
QColor mark_colour(QIcon::Mode mode)
{
    const QPalette palette = QGuiApplication::palette();
    switch (mode) {
    case QIcon::Selected:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, QPalette::Text);
}

// Qt's default engine hands back an uninitialised pixmap, so every engine here starts from a
// transparent one. Each pixmap is drawn at the size asked for, which on a scaled screen is
// already the size in device pixels: the mark stays sharp at any scale. A mark is drawn on a
// 16 x 16 grid, scaled to the square it is given.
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

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const qreal side = qMin(rect.width(), rect.height());
        if (side <= 0)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(QRectF(rect).center() - QPointF(side / 2, side / 2));
        painter->scale(side / 16.0, side / 16.0);
        draw(painter, mark_colour(mode));
        painter->restore();
    }

private:
    virtual void draw(QPainter *painter, const QColor &colour) = 0;
};

class CheckMarkEngine final : public DrawnIconEngine
{
public:
    QIconEngine *clone() const override { return new CheckMarkEngine; }

private:
    void draw(QPainter *painter, const QColor &colour) override
    {
        QPainterPath tick;
        tick.moveTo(2.5, 8.5);
        tick.lineTo(6.2, 12.2);
        tick.lineTo(13.5, 3.8);
        painter->setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(tick);
    }
};

// An eighth note: a filled head, a stem and a flag, all of one colour.
class TrackPictureEngine final : public DrawnIconEngine
{
public:
    QIconEngine *clone() const override { return new TrackPictureEngine; }

private:
    void draw(QPainter *painter, const QColor &colour) override
    {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        painter->save();
        painter->translate(5.6, 12.0);
        painter->rotate(-25);
        painter->drawEllipse(QPointF(0, 0), 3.4, 2.5);
        painter->restore();
        painter->drawRect(QRectF(7.6, 1.5, 1.8, 10.5));
        QPainterPath flag;
        flag.moveTo(9.4, 1.5);
        flag.cubicTo(10.0, 4.0, 13.8, 4.6, 12.8, 9.0);
        flag.cubicTo(12.6, 6.8, 11.0, 6.0, 9.4, 5.8);
        flag.closeSubpath();
        painter->drawPath(flag);
    }
};

class BlankEngine final : public DrawnIconEngine
{
public:
    QIconEngine *clone() const override { return new BlankEngine; }

private:
    void draw(QPainter *, const QColor &) override {}
};

} // namespace

QIcon check_mark_icon()
{
    return QIcon(new CheckMarkEngine);
}

QIcon track_picture_icon()
{
    return QIcon(new TrackPictureEngine);
}

QIcon blank_icon()
{
    return QIcon(new BlankEngine);
}
