/*
 * Applies grey, black-and-white and palette-size changes in place to one current buffer, either
 * owned or attached. Each conversion first calls PrepareProcBuffer, which may rewrap the attached
 * graphic, then saves an undo copy if AutoUndo is set, and only then changes pixels. Undo copies
 * and captions sit in two parallel vectors, so both must grow and shrink together.
 */
#include "processing/imageproc.h"

#include <algorithm>

#include "core/platformbitmap.h"
#include "processing/bilevel.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

TImageProc::TImageProc() : owned_(std::make_unique<TPxBitmap>()) { buffer_ = owned_.get(); }

TImageProc::~TImageProc() = default;

void TImageProc::AttachBuffer(TPxBitmap* buffer) {
  // Without this reset, the next PrepareProcBuffer would wrap the old graphic into the newly
  // attached buffer.
  graphic_ = nullptr;
  owned_.reset();
  buffer_ = buffer;
}

void TImageProc::AttachGraphic(TPxPlatformBitmap* graphic) { graphic_ = graphic; }

bool TImageProc::PrepareProcBuffer(std::initializer_list<TPixelFormat> allowed) {
  if (!buffer_) return false;
  // Wrapping comes before the format test, which must see the graphic's format; a bitmap already
  // wrapped is not wrapped again.
  if (graphic_ && buffer_->PlatformBitmap() != graphic_) buffer_->WrapPlatformBitmap(graphic_, true);
  return allowed.size() == 0 || std::find(allowed.begin(), allowed.end(), buffer_->PixelFormat()) != allowed.end();
}

void TImageProc::SaveUndo(const std::string& caption) {
  if (!buffer_ || buffer_->Width() <= 0 || buffer_->Height() <= 0) return;
  auto copy = std::make_unique<TPxBitmap>();
  copy->MemoryThreshold = 0;
  copy->SetLocation(UndoLocation);
  copy->CopyFrom(*buffer_);
  // Room is made before the push, so with UndoLimit 1 the previous copy goes first.
  while (!undo_.empty() && undo_.size() >= UndoLimit) {
    undo_.erase(undo_.begin());
    captions_.erase(captions_.begin());
  }
  undo_.push_back(std::move(copy));
  captions_.push_back(caption);
}

TProgressRec TImageProc::ProgressRecord() {
  TProgressRec progress;
  progress.callback = OnProgress;
  progress.sender = this;
  return progress;
}

void TImageProc::ConvertToGray() {
  if (!PrepareProcBuffer()) return;
  if (AutoUndo) SaveUndo("ConvertToGray");
  TPxBitmap& b = *buffer_;
  if (b.PixelFormat() != px24bgr) return;
  int32_t width = b.Width(), height = b.Height();
  TRowAccessScope readWrite(b, pxRowReadWrite);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = b.RowPointer(y);
    for (int32_t x = 0; x < width; ++x, p += 3) {
      // The weights add up to 100, so white stays 255 (25500 / 100) and pure red gives 5355 / 100
      // = 53.
      unsigned grey = (21u * p[2] + 71u * p[1] + 8u * p[0]) / 100u;
      p[0] = p[1] = p[2] = static_cast<uint8_t>(grey);
    }
    NotifyRowProgress(OnProgress, this, y + 1, height - 0.5);
  }
}

void TImageProc::ConvertToBWOrdered() {
  if (!PrepareProcBuffer({px24bgr})) return;
  if (AutoUndo) SaveUndo("ConvertToBWOrdered");
  TProgressRec progress = ProgressRecord();
  OrderedDitherToBilevel(*buffer_, progress);
}

void TImageProc::ConvertTo(int32_t colors, uint8_t bilevelMethod) {
  if (!PrepareProcBuffer({px24bgr})) return;
  if (AutoUndo) SaveUndo("ConvertTo " + std::to_string(colors));
  // Zero and negative counts also land here, and any bilevelMethod other than 1 means ordered
  // dither.
  if (colors < 3) {
    TProgressRec progress = ProgressRecord();
    if (bilevelMethod == 1) ThresholdToBilevel(*buffer_, -1, progress);
    else OrderedDitherToBilevel(*buffer_, progress);
  } else if (colors <= 1024) {
    ReduceColors(*buffer_, colors, nullptr, OnProgress, this);
  }
}
