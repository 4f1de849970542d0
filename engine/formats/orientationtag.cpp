#include "formats/orientationtag.h"

#include <utility>
#include <vector>

#include "core/exiftree.h"
#include "core/ioparams.h"
#include "processing/orient.h"

namespace {

constexpr uint16_t kOrientationTag = 274;

bool Valid(int32_t orientation) { return orientation >= 1 && orientation <= 8; }

// The orientation IFD0 of an EXIF block states (a PNG's eXIf, say, which no
// reader takes apart into the record's fields); 0 when it states none.
int32_t BlockOrientation(const std::vector<uint8_t>& block) {
  TExifTree tree;
  if (block.empty() || !ParseExifTree(block.data(), block.size(), tree)) return 0;
  const TExifEntry* e = tree.main.Find(kOrientationTag);
  if (!e || e->count < 1 || e->value.size() < 2 || (e->type != 3 && e->type != 4)) return 0;
  return e->value[0] | e->value[1] << 8;  // the tree holds numbers little-endian
}

}  // namespace

int32_t LoadedOrientation(const TIOParams& p) {
  if (Valid(p.ExifOrientation)) return p.ExifOrientation;
  if (const int32_t inBlock = BlockOrientation(p.ExifBlock); Valid(inBlock)) return inBlock;
  if (Valid(p.TiffOrientation)) return p.TiffOrientation;
  return 1;
}

bool SaveKeepsOrientation(int32_t fileFormat, const TIOParams& p) {
  switch (fileFormat) {
    case ffTiff: return true;
    case ffJpeg: return p.ExifPresent || !p.ExifBlock.empty();
    case ffPng:  // its eXIf chunk
    case ffJp2:  // its EXIF box
      return !p.ExifBlock.empty();
    default: return false;
  }
}

bool ApplyOrientation(TPxBitmap& buffer, TIOParams& p, TProgressRec& progress) {
  const int32_t orientation = LoadedOrientation(p);
  if (orientation == 1) return true;
  if (!OrientImage(buffer, orientation, progress)) return false;
  p.SetOrientation(1);
  // The block the writers carry says so too.
  TExifTree tree;
  if (!p.ExifBlock.empty() && ParseExifTree(p.ExifBlock.data(), p.ExifBlock.size(), tree) &&
      PatchExifNumber(tree.main, kOrientationTag, 1))
    p.ExifBlock = LayoutExifTree(tree);
  if (OrientationSwapsSides(orientation)) {
    std::swap(p.ImageWidth, p.ImageHeight);
    std::swap(p.ExifPixelXDimension, p.ExifPixelYDimension);
  }
  return true;
}
