// Zlib (Flate) compression streamed into an engine stream, for the image
// data of PDF files: rows go in, compressed blocks go out as they fill.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class TPxStream;
struct TProgressRec;

class TDeflateWriter {
 public:
  TDeflateWriter(TPxStream& out, TProgressRec& progress, int level = Z_DEFAULT_COMPRESSION);
  ~TDeflateWriter();
  TDeflateWriter(const TDeflateWriter&) = delete;
  TDeflateWriter& operator=(const TDeflateWriter&) = delete;

  // False once anything failed (the abort flag then says why).
  bool Write(const uint8_t* data, size_t count);
  bool Finish();

 private:
  bool Pump(int flush);
  TPxStream& out_;
  TProgressRec& progress_;
  z_stream z_{};
  bool ready_ = false;
  std::vector<uint8_t> block_;
};
