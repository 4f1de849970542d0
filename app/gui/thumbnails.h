// Thumbnails for the file list: the engine itself decodes each image on a
// background thread, so every format it reads gets one and the window
// never waits for a decode.
#pragma once

#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QThreadPool>
#include <functional>
#include <mutex>

inline constexpr int kThumbnailSize = 100;

// Decodes path with the engine and scales it to fit size x size; a null
// image when the engine cannot read it, with why in *reason when given.
QImage DecodeThumbnail(const QString& path, int size, QString* reason = nullptr);

// The file system model of the file list, with thumbnails as decorations.
class ThumbnailFileModel : public QFileSystemModel {
  Q_OBJECT
 public:
  explicit ThumbnailFileModel(QObject* parent = nullptr);
  ~ThumbnailFileModel() override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Waits for the decodes under way (tests and shutdown).
  void WaitForThumbnails();
  // How many decodes run at once; by default all cores but one, which is
  // left for the window.
  void SetDecodeThreads(int threads) { pool_.setMaxThreadCount(threads); }
  // Called on the decoding thread as each decode begins, with its file
  // (tests see where and in which order decodes run).
  std::function<void(const QString& path)> onDecode;
  // Images decoded so far (files that could not be read not counted).
  int ThumbnailCount() const { return thumbnails_; }
  // Decodes begun: one per file the view has asked to show, none for
  // files that were never on screen.
  int DecodesStarted() const { return decodesStarted_; }
  // Why the engine could not read path; empty when it could or has not
  // tried yet. Also the item's tool tip.
  QString UnreadableReason(const QString& path) const { return reasons_.value(path); }

 signals:
  void ThumbnailReady(const QString& path, const QImage& image, const QString& reason);

 private:
  void Store(const QString& path, const QImage& image, const QString& reason);

  mutable QThreadPool pool_;
  mutable QSet<QString> pending_;
  QHash<QString, QPixmap> cache_;  // decoded, or the marked icon of an unreadable file
  QHash<QString, QString> reasons_;  // unreadable files: why
  mutable QPixmap placeholder_;    // while a decode is under way
  int thumbnails_ = 0;
  mutable int decodesStarted_ = 0;
  // Queues the decode of path, or moves its waiting decode to the front.
  void RequestDecode(const QString& path) const;

  // The newest request decodes first: the items on screen go before those
  // queued for a screen the user has scrolled past; an item shown again
  // while its decode waits is asked for anew.
  mutable int newest_ = 0;
  // The decodes still waiting in the pool, by file; a decode takes itself
  // out as it begins.
  mutable std::mutex queueMutex_;
  mutable QHash<QString, QRunnable*> queued_;
};
