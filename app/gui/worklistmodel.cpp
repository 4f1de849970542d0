/*
 * Keeps two stores in step: the entries in order and a count per path, which Contains reads.
 * Append, Replace and RemoveAt change both between Qt's begin and end calls, so attached views
 * stay in line. Clear is a Replace with nothing.
 */
#include "app/gui/worklistmodel.h"

int WorklistModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant WorklistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return At(index.row());
  return {};
}

QStringList WorklistModel::Paths() const { return QStringList(paths_.begin(), paths_.end()); }

void WorklistModel::Tally(const QString& path) { ++counts_[path]; }

void WorklistModel::Untally(const QString& path) {
  const auto it = counts_.find(path);
  // A count that falls to zero must go, since Contains looks only for the key.
  if (it != counts_.end() && --it.value() == 0) counts_.erase(it);
}

void WorklistModel::Append(const QStringList& paths) {
  if (paths.isEmpty()) return;
  // The last row is inclusive: two paths added to three entries become rows 3 to 4.
  beginInsertRows({}, Count(), Count() + static_cast<int>(paths.size()) - 1);
  paths_.reserve(paths_.size() + static_cast<size_t>(paths.size()));
  for (const QString& path : paths) {
    paths_.push_back(path);
    Tally(path);
  }
  endInsertRows();
}

void WorklistModel::Replace(const QStringList& paths) {
  beginResetModel();
  paths_.assign(paths.begin(), paths.end());
  paths_.shrink_to_fit();
  counts_.clear();
  counts_.reserve(paths.size());
  for (const QString& path : paths_) Tally(path);
  endResetModel();
}

void WorklistModel::Clear() { Replace({}); }

void WorklistModel::RemoveAt(int row) {
  if (row < 0 || row >= Count()) return;
  beginRemoveRows({}, row, row);
  // Must come before the erase, after which this row would hold the next entry.
  Untally(At(row));
  paths_.erase(paths_.begin() + row);
  endRemoveRows();
}
