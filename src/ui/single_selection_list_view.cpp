// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/single_selection_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextOption>

SingleSelectionListView::SingleSelectionListView(QWidget *parent)
    : QListView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row has the same height, so the view lays out tens of thousands of names at once
    // instead of measuring each one.
    setUniformItemSizes(true);
    setTextElideMode(Qt::ElideRight);
}

int SingleSelectionListView::selected_row() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

QPoint SingleSelectionListView::scroll_position() const
{
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void SingleSelectionListView::set_keyboard_place(int row, QPoint scroll_position)
{
    const QModelIndex place = model() ? model()->index(row, 0) : QModelIndex();
    if (!place.isValid())
        return;
    selectionModel()->setCurrentIndex(place, QItemSelectionModel::NoUpdate);
    // Set last: making an entry current scrolls to it.
    horizontalScrollBar()->setValue(scroll_position.x());
    verticalScrollBar()->setValue(scroll_position.y());
}

void SingleSelectionListView::set_empty_text(const QString &text)
{
    if (text == empty_text_)
        return;
    empty_text_ = text;
    setAccessibleDescription(text);
    viewport()->update();
}

void SingleSelectionListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (empty_text_.isEmpty() || (model() && model()->rowCount(rootIndex()) > 0))
        return;
    // Painted, not a label over the list: the text takes no focus and cannot be selected, and it
    // starts where the names do.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // A path has no spaces to break at; it breaks anywhere rather than run off the list.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QRectF(viewport()->rect().adjusted(margin, margin, -margin, -margin)), empty_text_, option);
}

QItemSelectionModel::SelectionFlags SingleSelectionListView::selectionCommand(const QModelIndex &index,
                                                                              const QEvent *event) const
{
    // Qt's single-selection mode deselects on Ctrl+click and Ctrl+Space, and a click below the
    // last entry clears the selection. Here every user action selects an entry or changes nothing.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags command = QListView::selectionCommand(index, event);
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
        return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

void SingleSelectionListView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    report_press(event);
}

void SingleSelectionListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QListView::mouseDoubleClickEvent(event);
    report_press(event);
}

void SingleSelectionListView::mouseMoveEvent(QMouseEvent *event)
{
    const int row_before = selected_row();
    QListView::mouseMoveEvent(event);
    report_if_changed(row_before);
}

void SingleSelectionListView::keyPressEvent(QKeyEvent *event)
{
    // QAbstractItemView copies the current entry's text to the clipboard on Ctrl+C.
    if (event == QKeySequence::Copy || event == QKeySequence::Cut) {
        event->ignore();
        return;
    }
    // Qt makes the first entry current when the list takes the focus, and a rename leaves the
    // place on the entry to go on with: an arrow key would step past it.
    const int key = event->key();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && select_keyboard_place()) {
        event->accept();
        return;
    }
    const int row_before = selected_row();
    QListView::keyPressEvent(event);
    // Qt selects nothing when the key leaves the place where it was, as Home does on the first
    // entry.
    const bool moves = key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    if (moves && select_keyboard_place())
        return;
    // Space selects the current entry, also when it is selected already, as a click on it does.
    const bool reselects = (key == Qt::Key_Space || key == Qt::Key_Select)
                           && !(event->modifiers() & Qt::ControlModifier);
    if (reselects && selected_row() >= 0)
        emit selected_by_user();
    else
        report_if_changed(row_before);
}

bool SingleSelectionListView::select_keyboard_place()
{
    const QModelIndex place = currentIndex();
    if (!place.isValid() || selected_row() >= 0)
        return false;
    selectionModel()->setCurrentIndex(place, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(place);
    emit selected_by_user();
    return true;
}

void SingleSelectionListView::report_press(QMouseEvent *event)
{
    // A press on an entry selects it, also when it was selected already.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && selectionModel()->isRowSelected(index.row(), index.parent()))
        emit selected_by_user();
}

void SingleSelectionListView::report_if_changed(int row_before)
{
    const int row_after = selected_row();
    if (row_after >= 0 && row_after != row_before)
        emit selected_by_user();
}
