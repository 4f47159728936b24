// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QListView>

// A list with at most one selected entry that the user cannot clear: a click, a drag with the
// button held or an arrow key moves the selection, and nothing the user does (Ctrl+click,
// Ctrl+Space, a click on empty space) leaves the list without one once it has one. With nothing
// selected, the first arrow key selects the keyboard's place, the current entry, rather than
// the one beyond it. It has no scroll bars but still scrolls with the wheel and the keyboard, and
// it never puts its text on the clipboard.
class SingleSelectionListView final : public QListView
{
    Q_OBJECT

public:
    explicit SingleSelectionListView(QWidget *parent = nullptr);

    // The first selected row, or -1 when nothing is selected.
    int selected_row() const;

    // How far the list is scrolled, to hand back to set_keyboard_place after a refill.
    QPoint scroll_position() const;
    // Puts the keyboard's place at `row` of a refilled list without selecting it, and scrolls the
    // list back to `scroll_position`. The first arrow key or Space then selects that entry.
    void set_keyboard_place(int row, QPoint scroll_position);

    // Why the list is empty: drawn in its viewport, wrapped, in the palette's placeholder colour,
    // while it has no entries, and told to screen readers as its description. Empty says nothing.
    void set_empty_text(const QString &text);
    const QString &empty_text() const { return empty_text_; }

signals:
    // Emitted for every selection the user makes, with the mouse or the keyboard, also when the
    // entry was already selected; never for changes the program makes to the list.
    void selected_by_user();

protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void report_press(QMouseEvent *event);
    void report_if_changed(int row_before);
    bool select_keyboard_place();

    QString empty_text_;
};
