// The metadata boxes of a JP2 file: top-level "uuid" boxes holding the
// EXIF block (UUID "JpgTiffExif->JP2"), the XMP packet and the IPTC
// records. The ICC profile travels in the colour specification box, which
// OpenJPEG itself reads and writes.
#pragma once

#include <cstdint>

class TIOParams;
class TPxStream;
struct TProgressRec;

// Walks the top-level boxes from the stream position (restored after) and
// takes the EXIF, XMP and IPTC boxes into the record. The walk only moves
// forward and stops at the first box that does not fit the stream.
void ReadJp2MetadataBoxes(TPxStream& s, TIOParams& p, TProgressRec& pr);

// Appends the record's EXIF block (patched for a width x height image), XMP
// packet and IPTC records as uuid boxes at the end of a finished JP2 file.
void WriteJp2MetadataBoxes(TPxStream& s, const TIOParams& p, int32_t width, int32_t height, TProgressRec& pr);
