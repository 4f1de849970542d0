// A charge to the current decode budget for memory the TIFF readers hold
// without a scratch array of their own (tables read into vectors, the
// buffers libtiff allocates while it decodes).
#pragma once

#include <cstdint>

#include "core/decodebudget.h"

// Memory charged to the current decode for as long as the charge lives.
class TTiffCharge {
 public:
  TTiffCharge() = default;
  ~TTiffCharge() { GiveDecodeMemory(bytes_); }
  TTiffCharge(const TTiffCharge&) = delete;
  TTiffCharge& operator=(const TTiffCharge&) = delete;
  bool Take(int64_t bytes, TProgressRec& pr, const char* what) {
    if (!TakeDecodeMemory(bytes, pr, what)) return false;
    bytes_ += bytes;
    return true;
  }

 private:
  int64_t bytes_ = 0;
};

