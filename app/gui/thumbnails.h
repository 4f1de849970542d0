// Thumbnails for the file list: the engine itself decodes each image on a
// background thread, so every format it reads gets one and the window
// never waits for a decode.
#pragma once

#include <QFileSystemModel>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QThreadPool>

inline constexpr int kThumbnailSize = 100;

// Decodes path with the engine and scales it to fit size x size; a null
// image when the engine cannot read it.
QImage DecodeThumbnail(const QString& path, int size);

// The file system model of the file list, with thumbnails as decorations.
class ThumbnailFileModel : public QFileSystemModel {
  Q_OBJECT
 public:
  explicit ThumbnailFileModel(QObject* parent = nullptr);
  ~ThumbnailFileModel() override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Waits for the decodes under way (tests and shutdown).
  void WaitForThumbnails();
  int ThumbnailCount() const { return static_cast<int>(cache_.size()); }

 signals:
  void ThumbnailReady(const QString& path, const QImage& image);

 private:
  void Store(const QString& path, const QImage& image);

  mutable QThreadPool pool_;
  mutable QSet<QString> pending_;
  QHash<QString, QPixmap> cache_;
  QSet<QString> failed_;
};
