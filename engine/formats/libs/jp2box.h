// The header of one JP2 box: its type and its whole length, header included.
#pragma once

#include <cstdint>

#include "core/pxstream.h"

struct TJp2BoxHeader {
  uint32_t type = 0;
  uint64_t length = 0;  // header and body; a box "to the end" gets end - at
  int64_t headerBytes = 8;
};

// Reads the box header at `at` (ok false on a short read). The length is
// as stated: callers check it against the data present.
inline TJp2BoxHeader ReadJp2BoxHeader(TPxStream& s, int64_t at, int64_t end, bool& ok) {
  TJp2BoxHeader box;
  s.SetPosition(at);
  box.length = s.ReadU32BE(ok);
  box.type = s.ReadU32BE(ok);
  if (box.length == 1) {  // a 64-bit length follows
    box.length = uint64_t{s.ReadU32BE(ok)} << 32;
    box.length |= s.ReadU32BE(ok);
    box.headerBytes = 16;
  } else if (box.length == 0) {  // the box runs to the end
    box.length = static_cast<uint64_t>(end - at);
  }
  return box;
}
