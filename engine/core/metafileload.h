// The sizing and raster steps of loading a Windows metafile: the picture
// is drawn by the installed renderer (platformsources.h), at a size chosen
// here, into the buffer and, for transparency, into its alpha plane.
#pragma once

#include <cstdint>
#include <string>

#include "core/platformsources.h"

class TPxBitmap;
struct TProgressRec;

// The largest side a metafile picture is drawn at.
constexpr int32_t kMaxMetafileSide = 16000;
// Metafiles larger than this are refused before they are read.
constexpr int64_t kMaxMetafileBytes = int64_t{256} << 20;
// The key colour of the transparency pass: bytes blue 1, green 2, red 3.
constexpr uint32_t kMetafileKeyColor = 0x00010203;

struct TMetafileSize {
  int32_t width = 0, height = 0;
};

// Requested width and height (positive: given; otherwise not) against the
// natural size: both given are used as they are, one given takes the other
// from the aspect ratio, none gives the natural size. A larger side above
// kMaxMetafileSide is scaled down to it, keeping the aspect ratio.
TMetafileSize MetafileDrawSize(int32_t naturalWidth, int32_t naturalHeight, int32_t width, int32_t height);

// Draws the picture into the buffer (already allocated as px24bgr at the
// draw size) over the background. False, with the failure recorded in the
// progress record, when drawing fails or is cancelled.
bool DrawMetafileColours(IMetafilePicture& picture, TPxBitmap& buffer, uint32_t background, TProgressRec& progress);
// Draws the picture again over the key colour and sets the alpha plane: 0
// where the key shows, 255 elsewhere; IsFull when no pixel is transparent.
bool DrawMetafileAlpha(IMetafilePicture& picture, TPxBitmap& buffer, TProgressRec& progress);
