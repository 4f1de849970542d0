// TImageProc: the processing object that works on an image buffer (its own
// or an attached one) and applies the colour-mode changes: grey, ordered
// black and white, and colour reduction. Each operation can first keep an
// undo copy of the buffer in a temporary file.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/pxbitmap.h"

class TPxPlatformBitmap;

class TImageProc {
 public:
  TImageProc();
  ~TImageProc();
  TImageProc(const TImageProc&) = delete;
  TImageProc& operator=(const TImageProc&) = delete;

  // Works on buffer from now on without owning it (none: no buffer); a
  // buffer owned so far is freed. Forgets an attached graphic.
  void AttachBuffer(TPxBitmap* buffer);
  // Wraps the platform bitmap into the buffer before each operation.
  void AttachGraphic(TPxPlatformBitmap* graphic);
  TPxBitmap* Buffer() { return buffer_; }
  bool OwnsBuffer() const { return owned_ != nullptr; }

  // True when there is a buffer (after wrapping an attached graphic) whose
  // pixel format is one of allowed (an empty list allows any).
  bool PrepareProcBuffer(std::initializer_list<TPixelFormat> allowed = {});
  // Keeps a copy of a non-empty buffer in temporary-file storage, dropping
  // the oldest copies beyond UndoLimit.
  void SaveUndo(const std::string& caption);

  // Grey (21 R + 71 G + 8 B) div 100 in all three channels of a px24bgr
  // buffer; other formats are unchanged.
  void ConvertToGray();
  // Ordered dither of a px24bgr buffer to px1bit.
  void ConvertToBWOrdered();
  // Reduces a px24bgr buffer: below 3 colours to px1bit (bilevelMethod 0
  // ordered dither, 1 mean-grey threshold); 3 to 1024 colours to at most
  // that many colours, staying px24bgr; above 1024 nothing changes.
  void ConvertTo(int32_t colors, uint8_t bilevelMethod);

  int32_t UndoCount() const { return static_cast<int32_t>(undo_.size()); }
  // Undo copy i (0 oldest) and its caption.
  TPxBitmap& UndoCopy(int32_t i) { return *undo_[i]; }
  const std::string& UndoCaption(int32_t i) const { return captions_[i]; }

  bool AutoUndo = true;
  uint32_t UndoLimit = 1;
  TPxLocation UndoLocation = pxTempFile;
  TProgressEvent OnProgress;  // (this processor, percent)

 private:
  TProgressRec ProgressRecord();

  TPxBitmap* buffer_ = nullptr;
  std::unique_ptr<TPxBitmap> owned_;
  TPxPlatformBitmap* graphic_ = nullptr;
  std::vector<std::unique_ptr<TPxBitmap>> undo_;
  std::vector<std::string> captions_;
};
