/*
 * Tells a DCX page list from a plain PCX stream by peeking at its first bytes, then runs the PCX
 * reader on the first page or from the unchanged position.
 */
#include "formats/raster/dcxpages.h"

#include <algorithm>

#include "core/pxstream.h"
#include "formats/raster/lebytes.h"
#include "formats/raster/pcxcodec.h"

namespace {

constexpr uint32_t kDcxMagic = 987654321;
constexpr int64_t kHeaderSize = 4 + 4 * 1024;  // the magic and at most 1023 offsets ended by 0

}  // namespace

bool LocateDcxFirstPage(TPxStream& s, int64_t dataSize, int64_t& offset, int64_t& length) {
  const int64_t start = s.Position();
  const int64_t size = dataSize > 0 ? std::min(dataSize, s.Size() - start) : s.Size() - start;
  uint8_t head[12] = {};
  const bool read = s.Read(head, sizeof head) == sizeof head;
  bool found = false;
  if (read && LeU32(head) == kDcxMagic) {
    // Held in 64 bits so that first + 128 cannot wrap for an offset near 2^32.
    const int64_t first = LeU32(head + 4), second = LeU32(head + 8);
    // The first page lies after the offsets and holds at least a PCX header.
    if (first >= 12 && first <= kHeaderSize && first + 128 <= size) {
      s.SetPosition(start + first);
      found = s.ReadByte() == 10;
      offset = first;
      // A second offset of 0, out of order or past size leaves the page all the rest: with first
      // 4100 and size 20000, second 9000 gives 4900, second 0 gives 15900.
      length = second > first && second <= size ? second - first : size - first;
    }
  }
  s.SetPosition(start);
  return found;
}

void ReadPcxOrDcx(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& progress,
                  int64_t dataSize) {
  int64_t offset = 0, length = dataSize;
  // Relies on the position having been put back, since offset counts from there.
  if (LocateDcxFirstPage(s, dataSize, offset, length)) s.SetPosition(s.Position() + offset);
  ReadPcx(s, buffer, params, paramsOnly, progress, length);
}
