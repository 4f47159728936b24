// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "file_name.h"

#include <QAbstractListModel>

#include <vector>

// The names shown in one list. The model keeps each name's bytes, so that the program acts
// on the exact file the user picked even when its name is not valid UTF-8.
class FileNameListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces all names at once: one reset, however many names there are.
    void set_names(std::vector<FileName> names);
    void clear();
    const FileName &name_at(int row) const;

private:
    std::vector<FileName> names_;
};
