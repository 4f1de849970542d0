// Whole-run companion for bench/compare: makes the main window's
// thumbnails of the files given, through the same call the window uses,
// and saves each as a PNG in the output folder (to compare with
// vipsthumbnail at the same size).
//   pxthumb SIZE OUTDIR FILE...
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/gui/thumbnails.h"
#include "platform/platformservices.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: pxthumb SIZE OUTDIR FILE...\n");
    return 2;
  }
  StartPlatformServices();  // as the window does at start-up
  const int size = std::atoi(argv[1]);
  const QString out = QString::fromLocal8Bit(argv[2]);
  int failed = 0;
  for (int i = 3; i < argc; ++i) {
    const QString path = QString::fromLocal8Bit(argv[i]);
    QString reason;
    const QImage image = DecodeThumbnail(path, size, &reason);
    if (image.isNull() || !image.save(out + "/tn_" + QFileInfo(path).completeBaseName() + ".png")) {
      std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(reason));
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
