// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "base/file_name.h"
#include "ui/check_mark_icon.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QString>

#include <vector>

// The names shown in one list. The model keeps each name's bytes, so that the program acts
// on the exact file the user picked even when its name is not valid UTF-8. Some entries carry a
// mark (a track that already has its picture, a picture that is already a track's): the list's
// icon before the name, and words for the tooltip and for screen readers. Unmarked entries leave
// the icon's room empty, so that every name starts at the same place.
class FileNameListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit FileNameListModel(QIcon mark, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Replaces all names at once: one reset, however many names there are. `marks` holds one
    // text per name, what a marked entry says (empty for an unmarked one), or nothing when no
    // entry is marked.
    void set_names(std::vector<FileName> names, std::vector<QString> marks = {});
    void clear();
    const FileName &name_at(int row) const;

private:
    std::vector<FileName> names_;
    std::vector<QString> marks_;
    QIcon mark_;
    QIcon no_mark_ = blank_icon();
};
