// The metadata markers of a JPEG file: APP1 "Exif", APP1 XMP, APP2
// ICC_PROFILE chunks and the APP13 Photoshop IPTC block, each found by its
// signature wherever it stands among the markers.
#pragma once

#include <cstdint>

class TIOParams;
struct TProgressRec;

// After a JPEG load: the EXIF block, the XMP packet and the ICC profile of
// JpegMarkers into the record, and the IPTC records from APP13. An ICC
// profile whose chunks do not make one whole is left out with a warning.
void ReadJpegMetadata(TIOParams& p, TProgressRec& pr);

// Before a JPEG save of a width x height image: the record's blocks replace
// the markers of the same signature (at the first one's place; blocks
// without one go first), markers of blocks the record no longer holds are
// removed, and the JFIF header is left to the encoder. A block too large
// for its marker is left out with a warning.
void PutJpegMetadata(TIOParams& p, int32_t width, int32_t height, TProgressRec& pr);
