// Deflate (TIFF compression 8, and 32946 of older writers): each strip or
// tile is one zlib stream, inflated here a row at a time through zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/decodebudget.h"

struct TProgressRec;

// Inflates the rows of one strip or tile. A block of moderate size is
// inflated whole by libdeflate into a buffer of exactly its rows times its
// row bytes; a larger one, or a stream that does not fill that buffer
// exactly, is inflated by zlib one row per call. Either way the output
// never passes the block's rows, whatever the stream claims. The buffer
// and zlib's own memory are charged to the current decode budget.
class TTiffInflater {
 public:
  // store holds the whole block; it is kept by the caller so that the
  // blocks of a page share one buffer.
  TTiffInflater(const uint8_t* data, size_t length, size_t blockBytes, TPxScratch<uint8_t>& store, TProgressRec& pr);
  ~TTiffInflater();
  TTiffInflater(const TTiffInflater&) = delete;
  TTiffInflater& operator=(const TTiffInflater&) = delete;

  // False when neither way could start (the budget refused its memory:
  // the load has failed already).
  bool Ready() const { return ready_; }
  // The next rowBytes bytes: a pointer into the whole block, or row filled
  // by zlib. Null when the stream ends or its data runs out first, or when
  // the data is corrupt; Error() tells which.
  uint8_t* NextRow(uint8_t* row, size_t rowBytes);
  const std::string& Error() const { return error_; }

 private:
  bool StartZlib();
  bool ZlibRow(uint8_t* row, size_t rowBytes);
  const uint8_t* data_;
  size_t length_;
  TProgressRec& pr_;
  uint8_t* whole_ = nullptr;  // the block inflated at once
  size_t wholeBytes_ = 0, wholeAt_ = 0;
  bool useWhole_ = false;
  z_stream z_{};
  bool zlib_ = false;
  bool ready_ = false;
  bool ended_ = false;
  std::string error_;
};

// Compresses one strip's rows as a single zlib stream, appended to out.
class TTiffDeflater {
 public:
  TTiffDeflater();
  ~TTiffDeflater();
  TTiffDeflater(const TTiffDeflater&) = delete;
  TTiffDeflater& operator=(const TTiffDeflater&) = delete;

  bool Ready() const { return ready_; }
  void AddRow(const uint8_t* row, size_t count, std::vector<uint8_t>& out);
  // Ends the strip's stream and starts a fresh one for the next strip.
  void FinishStrip(std::vector<uint8_t>& out);

 private:
  void Run(int flush, std::vector<uint8_t>& out);
  z_stream z_{};
  bool ready_ = false;
};
