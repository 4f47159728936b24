// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "file_name_list_model.h"

int FileNameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant FileNameListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return display_text(names_[size_t(index.row())]);
    return {};
}

void FileNameListModel::set_names(std::vector<FileName> names)
{
    beginResetModel();
    names_ = std::move(names);
    endResetModel();
}

void FileNameListModel::clear()
{
    set_names({});
}

const FileName &FileNameListModel::name_at(int row) const
{
    return names_.at(size_t(row));
}
