// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/marked_name_delegate.h"

#include <QApplication>
#include <QStyle>

// Width comes from the marked layout and height from the bare one, so each row has room for the
// mark yet stays as high as plain text.
QSize MarkedNameDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem bare = option;
    initStyleOption(&bare, index);
    // The base hint calls this class's initStyleOption, so its width already leaves room for a
    // mark as high as the text.
    const QSize marked = QStyledItemDelegate::sizeHint(option, index);
    // With the decoration stripped, the style measures only the text line, so marked and unmarked
    // rows are equally high.
    bare.features &= ~QStyleOptionViewItem::HasDecoration;
    bare.icon = QIcon();
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    return {marked.width(), style->sizeFromContents(QStyle::CT_ItemViewItem, &bare, QSize(), option.widget).height()};
}

void MarkedNameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // The text's own height: the mark fills the line without raising it.
    const int side = option->fontMetrics.height();
    option->decorationSize = QSize(side, side);
}
