/*
 * Feeds bytes through zlib into the stream. Write and Finish set the input and Pump runs deflate
 * until it is used up, passing on each piece of output through block_. Finish must follow the last
 * Write, or data still held inside zlib is lost.
 */
#include "formats/print/deflatewriter.h"

#include <algorithm>
#include <limits>

#include "core/progress.h"
#include "core/pxstream.h"

TDeflateWriter::TDeflateWriter(TPxStream& out, TProgressRec& progress, int level)
    : out_(out), progress_(progress), block_(65536) {
  ready_ = deflateInit(&z_, level) == Z_OK;
  if (!ready_) progress_.Fail("Cannot start the Flate compressor");
}

TDeflateWriter::~TDeflateWriter() {
  if (ready_) deflateEnd(&z_);
}

bool TDeflateWriter::Pump(int flush) {
  for (;;) {
    z_.next_out = block_.data();
    z_.avail_out = static_cast<uInt>(block_.size());
    const int rc = deflate(&z_, flush);
    // Z_BUF_ERROR is let through: it merely means there was nothing left to do, as when the
    // previous round filled block_ exactly.
    if (rc == Z_STREAM_ERROR) {
      progress_.Fail("The Flate compressor failed");
      return false;
    }
    const size_t produced = block_.size() - z_.avail_out;
    if (produced && !CheckedWrite(progress_, out_, block_.data(), produced)) return false;
    // Spare room in block_ shows that deflate took all its input; when finishing, just
    // Z_STREAM_END counts.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z_.avail_out != 0) return true;
  }
}

bool TDeflateWriter::Write(const uint8_t* data, size_t count) {
  if (!ready_) return false;
  while (count) {
    // avail_in is a uInt, so a larger count goes in several parts.
    const size_t part = std::min<size_t>(count, std::numeric_limits<uInt>::max());
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(part);
    if (!Pump(Z_NO_FLUSH)) return false;
    data += part;
    count -= part;
  }
  return true;
}

bool TDeflateWriter::Finish() {
  if (!ready_) return false;
  z_.next_in = nullptr;
  z_.avail_in = 0;
  return Pump(Z_FINISH);
}
