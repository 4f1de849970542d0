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

TWorkListBox::TWorkListBox(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setDropIndicatorShown(false);  // a drop appends; there is no place to show
}

void TWorkListBox::dragEnterEvent(QDragEnterEvent* event) {
  if (LocalPathsOf(event->mimeData()).isEmpty()) return event->ignore();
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
  if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
    emit DeletePressed();
    return;
  }
  QListWidget::keyPressEvent(event);
}
