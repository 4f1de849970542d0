// The Orientation tag (EXIF/TIFF 274) of a loaded image: its value, which
// writers carry it into their file, and turning the pixels instead.
#pragma once

#include <cstdint>

class TIOParams;
class TPxBitmap;
struct TProgressRec;

// The orientation the last load found, 1..8: the EXIF block's when it
// holds one, else the TIFF page's; 1 when neither says anything valid.
int32_t LoadedOrientation(const TIOParams& p);

// Whether a save as fileFormat writes the record's orientation tag into
// its file: TIFF always, JPEG, PNG and JP2 when they write an EXIF block.
bool SaveKeepsOrientation(int32_t fileFormat, const TIOParams& p);

// Turns the buffer (every pixel format, with palette and alpha plane) the
// way the loaded orientation says and sets the tag to 1, swapping the EXIF
// pixel dimensions when the sides swap. False, with progress failed, when
// the turn could not be made.
bool ApplyOrientation(TPxBitmap& buffer, TIOParams& p, TProgressRec& progress);
