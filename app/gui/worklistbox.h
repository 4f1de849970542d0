// The worklist box: a list of full paths that takes files and folders
// dropped from the desktop's file manager, and removes the selected entry
// with the Delete key.
#pragma once

#include <QListWidget>
#include <QStringList>

class TWorkListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit TWorkListBox(QWidget* parent = nullptr);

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
};

// The local paths of a drop, empty when it carries none.
QStringList LocalPathsOf(const class QMimeData* data);
