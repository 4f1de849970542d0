// Deflate (TIFF compression 8, and 32946 of older writers): each strip or
// tile is one zlib stream, inflated here a row at a time through zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

struct TProgressRec;

// Inflates the rows of one strip or tile. Each call asks zlib for exactly
// one row, so the output never passes the block's rows times its row
// bytes, whatever the stream claims. zlib's own memory (its state and
// window) is charged to the current decode budget.
class TTiffInflater {
 public:
  TTiffInflater(const uint8_t* data, size_t length, TProgressRec& pr);
  ~TTiffInflater();
  TTiffInflater(const TTiffInflater&) = delete;
  TTiffInflater& operator=(const TTiffInflater&) = delete;

  // False when zlib could not start (the budget refused its memory: the
  // load has failed already).
  bool Ready() const { return ready_; }
  // Fills row with the next rowBytes bytes. False when the stream ends or
  // its data runs out first (the rest of the row is then 0), or when the
  // data is corrupt; Error() tells which.
  bool NextRow(uint8_t* row, size_t rowBytes);
  const std::string& Error() const { return error_; }

 private:
  z_stream z_{};
  TProgressRec& pr_;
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
