/*
 * Reads and writes the small tagged header in front of image data; a read leaves the stream either
 * at the data or back where it began.
 */
#include "core/streamheader.h"

#include <cstring>

#include "core/pxstream.h"

TStreamHeaderRead ReadStreamHeader(TPxStream& s, const char* tag, int64_t& length) {
  const int64_t start = s.Position();
  uint8_t h[12] = {};
  const size_t got = s.Read(h, sizeof h);
  if (got == sizeof h && std::memcmp(h, tag, 4) == 0 && h[4] == 0) {
    length = static_cast<int32_t>(h[8] | (h[9] << 8) | (h[10] << 16) | (static_cast<uint32_t>(h[11]) << 24));
    return TStreamHeaderRead::Found;
  }
  // A short read is enough here: the old header has 4 bytes, and the whole stream may hold fewer
  // than 12.
  if (std::strcmp(tag, "PCX2") == 0 && got >= 4 && std::memcmp(h, "PCX", 3) == 0) {
    s.SetPosition(start + 4);
    length = s.Size() - (start + 4);
    return TStreamHeaderRead::OldPcx;
  }
  s.SetPosition(start);
  return TStreamHeaderRead::Missing;
}

bool WriteStreamHeader(TPxStream& s, const char* tag, int64_t length) {
  uint8_t h[12] = {};
  std::memcpy(h, tag, 4);
  const uint32_t n = static_cast<uint32_t>(length);
  // Low byte first: length 300 is stored as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(n >> (8 * i));
  return s.WriteExact(h, sizeof h);
}
