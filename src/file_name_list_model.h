// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "check_mark_icon.h"
#include "file_name.h"

#include <QAbstractListModel>
#include <QIcon>

#include <vector>

// The names shown in one list. The model keeps each name's bytes, so that the program acts
// on the exact file the user picked even when its name is not valid UTF-8. A list of tracks also
// marks each track that already has its picture: a check mark before the name, and words for
// the tooltip and for screen readers.
class FileNameListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces all names at once: one reset, however many names there are. `has_picture` holds
    // one flag per name, or nothing for a list that carries no marks.
    void set_names(std::vector<FileName> names, std::vector<bool> has_picture = {});
    void clear();
    const FileName &name_at(int row) const;

private:
    std::vector<FileName> names_;
    std::vector<bool> has_picture_;
    QIcon check_mark_ = check_mark_icon();
    QIcon no_mark_ = blank_icon();
};
