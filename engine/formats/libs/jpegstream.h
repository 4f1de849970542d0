// libjpeg source and destination managers over the engine's streams, each
// with a 64 KiB buffer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

class TPxStream;
struct TProgressRec;

struct TPxJpegSource {
  jpeg_source_mgr pub;  // first: libjpeg sees only this part
  TPxStream* stream = nullptr;
  std::vector<uint8_t> buffer;
  bool startOfFile = true;
  bool empty = false;   // the stream held no byte at all
  bool ended = false;   // the data ran out and an end-of-image marker was supplied
  JDIMENSION rowAtEnd = 0;  // the library's output row when that happened
};

// Points the decompress object at the stream (from its position). The
// manager can be pointed at another stream later by calling this again.
void AttachJpegSource(j_decompress_ptr cinfo, TPxJpegSource& source, TPxStream& stream);

// Whether any data follows what the library has taken so far, other than
// an end-of-image marker. Right after the header (which ends with the first
// scan's header) false means the file holds no compressed picture at all.
// The stream position is left as it was.
bool JpegSourceHasMoreData(TPxJpegSource& source);

struct TPxJpegDestination {
  jpeg_destination_mgr pub;
  TPxStream* stream = nullptr;
  TProgressRec* progress = nullptr;  // a short write raises its abort flag
  std::vector<uint8_t> buffer;
};

void AttachJpegDestination(j_compress_ptr cinfo, TPxJpegDestination& dest, TPxStream& stream, TProgressRec& progress);
