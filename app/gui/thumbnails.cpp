#include "app/gui/thumbnails.h"

#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <vector>

#include "app/displaytext.h"
#include "core/imageio.h"
#include "core/pxbitmap.h"
#include "platform/platformservices.h"

QImage DecodeThumbnail(const QString& path, int size, QString* reason) {
  auto fail = [reason](const std::string& why) {
    if (reason) *reason = QString::fromStdString(ForDisplay(why.empty() ? "the file holds no image it can read" : why));
    return QImage();
  };
  try {
    TPxBitmap buffer;
    TImageIO io;
    io.AttachBuffer(&buffer);
    io.LoadImageFile(path.toStdString());
    if (io.Aborted()) return fail(io.ErrorMessage());
    if (!buffer.HasPixels()) return fail({});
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
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail({});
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

namespace {

// A square of the thumbnail size with image, or the icon, centred on it:
// every item of the list has one size, before and after its decode.
QPixmap OnSquare(const QImage& image, const QIcon& icon) {
  QPixmap square(kThumbnailSize, kThumbnailSize);
  square.fill(Qt::transparent);
  QPainter p(&square);
  if (!image.isNull()) {
    p.drawImage((kThumbnailSize - image.width()) / 2, (kThumbnailSize - image.height()) / 2, image);
  } else if (!icon.isNull()) {
    constexpr int kIcon = 48;
    const int at = (kThumbnailSize - kIcon) / 2;
    icon.paint(&p, QRect(at, at, kIcon, kIcon));
  }
  return square;
}

// A warning sign in the lower right corner of an item that cannot be read.
void MarkUnreadable(QPixmap& square) {
  constexpr int kMark = 28;
  QPainter p(&square);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect mark(kThumbnailSize - kMark - 4, kThumbnailSize - kMark - 4, kMark, kMark);
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(QColor(200, 30, 30));
  p.drawEllipse(mark);
  QFont bold = p.font();
  bold.setBold(true);
  bold.setPixelSize(kMark * 2 / 3);
  p.setFont(bold);
  p.drawText(mark, Qt::AlignCenter, "!");
}

}  // namespace

QVariant ThumbnailFileModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::DecorationRole && index.column() == 0 && !isDir(index)) {
    const QString path = filePath(index);
    if (auto it = cache_.find(path); it != cache_.end()) return *it;
    RequestDecode(path);
    if (placeholder_.isNull()) placeholder_ = OnSquare({}, {});
    return placeholder_;
  }
  if (role == Qt::ToolTipRole && index.column() == 0) {
    if (auto it = reasons_.find(filePath(index)); it != reasons_.end()) return "Cannot be read: " + *it;
  }
  return QFileSystemModel::data(index, role);
}

void ThumbnailFileModel::RequestDecode(const QString& path) const {
  std::lock_guard lock(queueMutex_);
  if (pending_.contains(path)) {
    // Still waiting: to the front. One that has begun is left alone.
    QRunnable* waiting = queued_.value(path);
    if (waiting && pool_.tryTake(waiting)) pool_.start(waiting, ++newest_);
    return;
  }
  pending_.insert(path);
  ++decodesStarted_;
  auto* self = const_cast<ThumbnailFileModel*>(this);
  QRunnable* decode = QRunnable::create([self, path] {
    {
      std::lock_guard begun(self->queueMutex_);
      self->queued_.remove(path);
    }
    if (self->onDecode) self->onDecode(path);
    QString reason;
    const QImage image = DecodeThumbnail(path, kThumbnailSize, &reason);
    emit self->ThumbnailReady(path, image, reason);
  });
  queued_.insert(path, decode);
  pool_.start(decode, ++newest_);
}

void ThumbnailFileModel::Store(const QString& path, const QImage& image, const QString& reason) {
  pending_.remove(path);
  const QModelIndex at = index(path);
  // A file the engine cannot read shows its file type's icon, marked, and
  // says why in its tool tip.
  if (image.isNull()) {
    QPixmap marked = OnSquare({}, at.isValid() ? fileIcon(at) : QIcon());
    MarkUnreadable(marked);
    cache_.insert(path, marked);
    reasons_.insert(path, reason);
  } else {
    reasons_.remove(path);
    cache_.insert(path, OnSquare(image, {}));
    ++thumbnails_;
  }
  if (at.isValid()) emit dataChanged(at, at, {Qt::DecorationRole, Qt::ToolTipRole});
}
