// SPDX-FileCopyrightText: 2026 The file-assigner authors
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/file_name_list_model.h"

namespace {

// A tooltip guesses whether its text is markup, and a name such as "a<b>b<!--.mp3" looks like
// markup. Stated as markup outright, with the name escaped, it shows letter for letter.
QString tooltip_text(const QString &name, const QString &mark)
{
    QString html = QStringLiteral("<p style='white-space:pre'>") + name.toHtmlEscaped();
    if (!mark.isEmpty())
        html += QStringLiteral("<br>") + mark.toHtmlEscaped();
    return html + QStringLiteral("</p>");
}

} // namespace

FileNameListModel::FileNameListModel(QIcon mark, QObject *parent)
    : QAbstractListModel(parent)
    , mark_(std::move(mark))
{
}

int FileNameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(names_.size());
}

QVariant FileNameListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const size_t row = size_t(index.row());
    const QString mark = row < marks_.size() ? marks_[row] : QString();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return display_text(names_[row]);
    case Qt::ToolTipRole:
        return tooltip_text(display_text(names_[row]), mark);
    case Qt::DecorationRole:
        return mark.isEmpty() ? no_mark_ : mark_;
    case Qt::AccessibleDescriptionRole:
        return mark;
    default:
        return {};
    }
}

void FileNameListModel::set_names(std::vector<FileName> names, std::vector<QString> marks)
{
    Q_ASSERT(marks.empty() || marks.size() == names.size());
    beginResetModel();
    names_ = std::move(names);
    marks_ = std::move(marks);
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
