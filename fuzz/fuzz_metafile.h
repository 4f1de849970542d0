// The shared body of the metafile fuzz targets: a picture the reader
// accepted is measured and drawn small, the way the dispatcher would, with
// every band handed to a sink that reads it all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/platformsources.h"

inline void FuzzMetafileDraw(const std::unique_ptr<IMetafilePicture>& picture) {
  if (!picture) return;
  std::string error;
  // Natural sizes may be anything a header states: add them as 64-bit.
  volatile int64_t natural = int64_t{picture->NaturalWidth(96)} + picture->NaturalHeight(96);
  (void)natural;
  uint32_t sum = 0;
  picture->Draw(48, 40, 0xFFFFFF,
                [&sum](int32_t, int32_t rows, const uint8_t* bgrx, size_t stride) {
                  for (int32_t y = 0; y < rows; ++y) sum += bgrx[stride * y] + bgrx[stride * y + 4 * 47 + 2];
                  return true;
                },
                error);
  volatile uint32_t sink = sum;
  (void)sink;
}
