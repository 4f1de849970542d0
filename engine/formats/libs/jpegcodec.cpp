#include "formats/libs/jpegcodec.h"

#include <cstring>

#include "core/pxstream.h"

int64_t LocateJpegStart(TPxStream& stream) {
  constexpr int kOffsets = 100;
  const int64_t start = stream.Position();
  uint8_t head[kOffsets + 2];
  size_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  for (size_t i = 0; i + 3 <= got && i < kOffsets; ++i) {
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && head[i + 2] == 0xFF) return start + static_cast<int64_t>(i);
  }
  return -1;
}
