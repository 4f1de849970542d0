/*
 * Turns file drops and the Delete key into signals and changes no entry itself: the receivers of
 * PathsDropped and DeletePressed decide what happens to the model. The three drag handlers share
 * LocalPathsOf as their test, so a drag without a local path is refused at every stage. Selection
 * is left to Qt's selection model.
 */
#include "app/gui/worklistbox.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

QStringList LocalPathsOf(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << QDir::toNativeSeparators(QDir::cleanPath(url.toLocalFile()));
  return paths;
}

TWorkListBox::TWorkListBox(QWidget* parent) : QListView(parent), entries_(new WorklistModel(this)) {
  setModel(entries_);
  setUniformItemSizes(true);  // one row height: no measuring of each entry
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAcceptDrops(true);
  setDropIndicatorShown(false);  // a drop appends; there is no place to show
}

void TWorkListBox::setCurrentRow(int row) {
  selectionModel()->setCurrentIndex(entries_->index(row), QItemSelectionModel::ClearAndSelect);
}

// The current index can stay behind after its row was deselected, so it counts only while
// selected; otherwise the selection itself is asked.
int TWorkListBox::SelectedRow() const {
  const QModelIndex current = currentIndex();
  if (current.isValid() && selectionModel()->isSelected(current)) return current.row();
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

void TWorkListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPathsOf(event->mimeData()).isEmpty()) return event->ignore();
  // Answering copy tells the drag's source to leave its files in place, even if it proposed a
  // move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TWorkListBox::dragMoveEvent(QDragMoveEvent* event) {
  if (LocalPathsOf(event->mimeData()).isEmpty()) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void TWorkListBox::dropEvent(QDropEvent* event) {
  const QStringList paths = LocalPathsOf(event->mimeData());
  if (paths.isEmpty()) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  emit PathsDropped(paths, event->modifiers().testFlag(Qt::ShiftModifier));
}

void TWorkListBox::keyPressEvent(QKeyEvent* event) {
  // Delete with a modifier, as in Shift+Delete, goes on to the list view.
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit DeletePressed();
    return;
  }
  QListView::keyPressEvent(event);
}
