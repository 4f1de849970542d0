// DCX files: a list of PCX pages (fax software writes them). The converter
// reads their first page.
#pragma once

#include <cstdint>

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// When the stream position holds a DCX file whose first page starts like a
// PCX header, answers true with that page's offset from the position and
// its length (to the next page, or to the end of dataSize bytes; 0: the
// end of the stream). The position is restored.
bool LocateDcxFirstPage(TPxStream& stream, int64_t dataSize, int64_t& offset, int64_t& length);

// ReadPcx on a PCX file, or on the first page of a DCX file.
void ReadPcxOrDcx(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& progress,
                  int64_t dataSize);
