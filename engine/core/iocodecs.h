// The dispatcher's table of codecs: for each built-in format, the reader and
// writer it calls and what it passes them. A format whose codec does not
// exist yet has no function, and the dispatcher reports it as unsupported.
#pragma once

#include <cstdint>
#include <memory>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

struct TIOLoadCall {
  TPxStream& stream;
  TPxBitmap& buffer;
  TIOParams& params;
  bool paramsOnly;
  std::unique_ptr<TPxMask>& mask;  // transparency a reader hands back
  TProgressRec& progress;
  int64_t dataSize;                // bytes of the image in the stream, 0 when unknown
};

struct TIOSaveCall {
  TPxStream& stream;
  TPxBitmap& buffer;
  TIOParams& params;
  TProgressRec& progress;
};

struct TIOCodec {
  int32_t format;
  const char* name;              // for messages: "JPEG", "BMP"...
  void (*load)(TIOLoadCall&);    // null: no reader yet
  void (*save)(TIOSaveCall&);    // null: no writer yet
  const char* streamTag;         // tag of the 12-byte stream header, or null
};

// The codec of a built-in format number, or null.
const TIOCodec* FindIOCodec(int32_t format);
