// JPEG codec (a layer over libjpeg). For now only the start locator that
// format detection shares with the reader.
#pragma once

#include <cstdint>

class TPxStream;

// Looks for the bytes FF D8 FF at the stream position and the 99 offsets
// after it. Answers the stream offset where they start, or -1; the position
// is restored either way.
int64_t LocateJpegStart(TPxStream& stream);
