// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_name_list_model.h"

namespace {

// Shown both in the tooltip and as the accessible description of a marked row.
const QString has_picture_text = QStringLiteral("Ma już obraz PNG");

// A tooltip guesses whether its text is markup, and a name such as "a<b>b<!--.mp3" looks like
// markup. Stated as markup outright, with the name escaped, it shows letter for letter.
QString tooltip_text(const QString &name, bool has_picture)
{
    // white-space:pre keeps runs of spaces in the name as they are instead of collapsing them.
    QString html = QStringLiteral("<p style='white-space:pre'>") + name.toHtmlEscaped();
    if (has_picture)
        html += QStringLiteral("<br>") + has_picture_text;
    return html + QStringLiteral("</p>");
}

} // namespace

int FileNameListModel::rowCount(const QModelIndex &parent) const
{
    // Only the invalid root has rows; any valid parent has none, as a flat list needs.
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant FileNameListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const size_t row = size_t(index.row());
    // An empty flag vector means the list carries no marks, so no icon is given; a non-empty one
    // gives every row either the check mark or the blank icon.
    const bool marks_shown = !has_picture_.empty();
    // The bound check treats a row past the flags as unmarked instead of reading outside the
    // vector.
    const bool has_picture = row < has_picture_.size() && has_picture_[row];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return display_text(names_[row]);
    case Qt::ToolTipRole:
        return tooltip_text(display_text(names_[row]), has_picture);
    case Qt::DecorationRole:
        if (marks_shown)
            return has_picture ? check_mark_ : no_mark_;
        return {};
    case Qt::AccessibleDescriptionRole:
        // In a marked list an unmarked row gives an empty string, while a list without marks gives
        // no value at all.
        if (marks_shown)
            return has_picture ? has_picture_text : QString();
        return {};
    default:
        return {};
    }
}

void FileNameListModel::set_names(std::vector<FileName> names, std::vector<bool> has_picture)
{
    Q_ASSERT(has_picture.empty() || has_picture.size() == names.size());
    // One reset instead of row inserts: views drop every cached row and index at once.
    beginResetModel();
    names_ = std::move(names);
    has_picture_ = std::move(has_picture);
    endResetModel();
}

void FileNameListModel::clear()
{
    // Both vectors become empty, so the list also stops showing marks.
    set_names({});
}

const FileName &FileNameListModel::name_at(int row) const
{
    // at() throws std::out_of_range for a row outside the list instead of reading past it.
    return names_.at(size_t(row));
}
