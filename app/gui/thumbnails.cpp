#include "app/gui/thumbnails.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <vector>

#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "platform/platformservices.h"

QImage DecodeThumbnail(const QString& path, int size) {
  try {
    TPxBitmap buffer;
    TImageIO io;
    io.AttachBuffer(&buffer);
    io.LoadImageFile(path.toStdString());
    if (io.Aborted() || !buffer.HasPixels()) return {};
    buffer.ConvertPixelFormat(px24bgr);
    const int w = buffer.Width(), h = buffer.Height();
    // Every n-th pixel only, so that a large image becomes a small one
    // before Qt scales it smoothly.
    const int step = std::max(1, std::min(w, h) / (size * 2));
    const int tw = (w + step - 1) / step, th = (h + step - 1) / step;
    QImage small(tw, th, QImage::Format_RGB888);
    std::vector<uint8_t> row(static_cast<size_t>(buffer.RowLength()));
    for (int y = 0, ty = 0; y < h && ty < th; y += step, ++ty) {
      buffer.ReadRow(y, row.data());
      uint8_t* out = small.scanLine(ty);
      for (int x = 0, tx = 0; tx < tw; x += step, ++tx) {
        out[tx * 3 + 0] = row[x * 3 + 2];
        out[tx * 3 + 1] = row[x * 3 + 1];
        out[tx * 3 + 2] = row[x * 3 + 0];
      }
    }
    return small.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  } catch (...) {
    return {};
  }
}

ThumbnailFileModel::ThumbnailFileModel(QObject* parent) : QFileSystemModel(parent) {
  StartPlatformServices();  // the decodes need the format table
  // Leave a core for the window and the other work of the machine.
  pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
  connect(this, &ThumbnailFileModel::ThumbnailReady, this, &ThumbnailFileModel::Store, Qt::QueuedConnection);
}

ThumbnailFileModel::~ThumbnailFileModel() {
  pool_.clear();
  pool_.waitForDone();
}

void ThumbnailFileModel::WaitForThumbnails() { pool_.waitForDone(); }

QVariant ThumbnailFileModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DecorationRole && index.column() == 0) {
    const QString path = filePath(index);
    if (auto it = cache_.find(path); it != cache_.end()) return *it;
    if (!failed_.contains(path) && !pending_.contains(path) && !isDir(index)) {
      pending_.insert(path);
      auto* self = const_cast<ThumbnailFileModel*>(this);
      pool_.start([self, path] { emit self->ThumbnailReady(path, DecodeThumbnail(path, kThumbnailSize)); });
    }
  }
  return QFileSystemModel::data(index, role);
}

void ThumbnailFileModel::Store(const QString& path, const QImage& image) {
  pending_.remove(path);
  if (image.isNull()) {
    failed_.insert(path);
    return;
  }
  // Centred on a square canvas, so that the icon grid stays even.
  QPixmap square(kThumbnailSize, kThumbnailSize);
  square.fill(Qt::transparent);
  {
    QPainter p(&square);
    p.drawImage((kThumbnailSize - image.width()) / 2, (kThumbnailSize - image.height()) / 2, image);
  }
  cache_.insert(path, square);
  const QModelIndex at = index(path);
  if (at.isValid()) emit dataChanged(at, at, {Qt::DecorationRole});
}
