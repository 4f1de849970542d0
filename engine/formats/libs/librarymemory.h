// Memory that a library allocates on its own, with no allocation hooks the
// decode budget could see (libjpeg's whole-image buffers, OpenJPEG's
// sample planes): the codec works out what the library will take from the
// header, before the library allocates it, and holds that much of the
// decode budget for as long as the library may use it.
#pragma once

#include <cstdint>

class TPxDecodeBudget;
struct TProgressRec;

class TPxLibraryMemory {
 public:
  TPxLibraryMemory() = default;
  ~TPxLibraryMemory() { Release(); }
  TPxLibraryMemory(const TPxLibraryMemory&) = delete;
  TPxLibraryMemory& operator=(const TPxLibraryMemory&) = delete;

  // Takes bytes from the decode budget of this thread. Outside a decode the
  // bytes are checked against what a file of bytesPresent bytes may make
  // the process hold (PxAllowedBytesFor). On refusal the progress record is
  // failed with a message naming what, and the answer is false.
  bool Take(int64_t bytes, int64_t bytesPresent, TProgressRec& pr, const char* what);
  // Gives part of the bytes back early, for memory that is charged again
  // by its own allocation (an image buffer the codec allocates next).
  void GiveBack(int64_t bytes);
  // Gives the bytes back (also done on destruction).
  void Release();
  int64_t Bytes() const { return bytes_; }

 private:
  int64_t bytes_ = 0;
  TPxDecodeBudget* budget_ = nullptr;
};
