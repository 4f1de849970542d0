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
};

// Points the decompress object at the stream (from its position). The
// manager can be pointed at another stream later by calling this again.
void AttachJpegSource(j_decompress_ptr cinfo, TPxJpegSource& source, TPxStream& stream);

struct TPxJpegDestination {
  jpeg_destination_mgr pub;
  TPxStream* stream = nullptr;
  TProgressRec* progress = nullptr;  // a short write raises its abort flag
  std::vector<uint8_t> buffer;
};

void AttachJpegDestination(j_compress_ptr cinfo, TPxJpegDestination& dest, TPxStream& stream, TProgressRec& progress);
