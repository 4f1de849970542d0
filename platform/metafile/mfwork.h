// Counters of the work one metafile picture did while it was drawn, summed
// over every pass and band, so that tests and measurements can see how the
// work grows with the records of a file.
#pragma once

#include <cstdint>

struct TMetafileWork {
  int64_t records = 0;       // records decoded and played, all passes
  int64_t tableProbes = 0;   // object-table slots and free-list steps taken
  int64_t clipBoxes = 0;     // rectangles read or written by clipping operations
  int64_t draws = 0;         // drawing operations that reached a band's raster
  int64_t drawsSkipped = 0;  // left out: outside the band, or hidden by a later opaque fill
  int64_t drawnPixels = 0;   // band pixels inside the bounds of the drawings done
  int64_t shadedPixels = 0;  // device pixels of the shaded triangles handed to Cairo (their boxes)
  int64_t passes = 0;        // plays of the record list (the survey and each band)
};

class IMetafilePicture;

// The counters of a picture opened by our renderer (none for another's).
const TMetafileWork* MetafileWork(const IMetafilePicture& picture);
// Makes a picture of our renderer draw every operation in every band,
// hidden or not, for comparing the two ways.
void SetMetafileDrawHidden(IMetafilePicture& picture, bool on);
