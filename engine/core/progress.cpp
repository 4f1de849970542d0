/*
 * Compares accepted with requested bytes and reports a shortfall through Fail.
 */
#include "core/progress.h"

#include "core/pxstream.h"

bool CheckedWrite(TProgressRec& progress, TPxStream& stream, const void* buffer, size_t count) {
  if (stream.Write(buffer, count) == count) return true;
  progress.Fail("Cannot write the file (disk full or write error)");
  return false;
}
