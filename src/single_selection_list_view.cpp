// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "single_selection_list_view.h"

#include <QKeyEvent>
#include <QMouseEvent>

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
    const int row_before = selected_row();
    QListView::keyPressEvent(event);
    report_if_changed(row_before);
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
