// The metadata blocks of a TIFF page: the EXIF block gathered from the
// page's descriptive tags and its EXIF, GPS and interoperability
// directories, the XMP packet (tag 700) and the ICC profile (tag 34675).
#pragma once

#include <cstdint>

class TIOParams;
class TPxStream;
class TTiffDir;
class TTiffFile;
class TTiffTagList;
struct TProgressRec;

// Fills ExifBlock, XmpPacket and IccProfile of the record from the page.
// A page without an EXIF directory still gives a block holding its
// descriptive tags (Make, Model, Orientation, DateTime, Software, ...).
void ReadTiffMetadataBlocks(TTiffFile& f, const TTiffDir& page, TIOParams& p, TProgressRec& pr);

// Adds the record's EXIF block to a page being written: its IFD0 tags that
// describe the picture (not its layout, and none the page already has),
// and its EXIF, GPS and interoperability directories written to the
// stream at once. False when the record has no block to write.
bool WriteTiffExifTree(TTiffTagList& page, TPxStream& s, int64_t start, TProgressRec& pr, const TIOParams& p,
                       int32_t width, int32_t height);
// Adds the XMP packet, and the ICC profile when it fits the pixels (grey:
// a grey page; colour false for pages neither grey nor RGB nor palette).
void WriteTiffXmpAndIcc(TTiffTagList& page, const TIOParams& p, bool grey, bool colour);
