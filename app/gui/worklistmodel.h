// The worklist's entries: full paths in list order, with a count of each
// path so that the duplicate test of adding is one lookup, not a scan.
// Views get the entries through a plain list model; an append is one
// insertion of rows and a replacement or clear one reset, so even a
// hundred thousand entries cost no work per row in the view.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

class WorklistModel : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  int Count() const { return static_cast<int>(paths_.size()); }
  const QString& At(int row) const { return paths_[static_cast<size_t>(row)]; }
  QStringList Paths() const;
  // True when an entry equals path exactly (case-sensitive).
  bool Contains(const QString& path) const { return counts_.contains(path); }

  // Appends every path as given (no duplicate test), as one row insertion.
  void Append(const QStringList& paths);
  // Puts paths in place of all entries, as one reset.
  void Replace(const QStringList& paths);
  void Clear();
  void RemoveAt(int row);

 private:
  void Tally(const QString& path);
  void Untally(const QString& path);

  std::vector<QString> paths_;
  // How often each path is an entry: a worklist file may hold one twice.
  QHash<QString, int> counts_;
};
