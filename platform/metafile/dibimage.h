// Device-independent bitmaps embedded in metafile records, decoded by the
// engine's own BMP reader into Cairo surfaces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/metafile/gdiobjects.h"

// The largest embedded bitmap drawn, in pixels; larger ones are skipped.
constexpr int64_t kMaxDibPixels = int64_t{32} << 20;

// A packed DIB (info header, colour table, bits) or, with bits given, a
// header and bits stored apart. None when it cannot be decoded.
TSurfaceRef DecodeDib(const uint8_t* header, size_t headerSize, const uint8_t* bits = nullptr, size_t bitsSize = 0);
