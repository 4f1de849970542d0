// The worklist box: a list of full paths that takes files and folders
// dropped from the desktop's file manager, and removes the selected entry
// with the Delete key. It shows a WorklistModel: no item object per entry
// and rows of one height, so long worklists cost no layout per row.
#pragma once

#include <QListView>
#include <QStringList>

#include "app/gui/worklistmodel.h"

class TWorkListBox : public QListView {
  Q_OBJECT
 public:
  explicit TWorkListBox(QWidget* parent = nullptr);

  WorklistModel* Entries() const { return entries_; }
  int count() const { return entries_->Count(); }
  QString text(int row) const { return entries_->At(row); }
  void addItem(const QString& path) { entries_->Append({path}); }
  void addItems(const QStringList& paths) { entries_->Append(paths); }
  void clear() { entries_->Clear(); }
  // Makes row the current and only selected entry.
  void setCurrentRow(int row);
  // The selected entry's row, -1 when none is selected.
  int SelectedRow() const;

 signals:
  // Local files and folders dropped on the box, in the order given;
  // withSubfolders when Shift was held at the drop.
  void PathsDropped(const QStringList& paths, bool withSubfolders);
  void DeletePressed();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  WorklistModel* entries_;
};

// The local paths of a drop, empty when it carries none.
QStringList LocalPathsOf(const class QMimeData* data);
