/*
 * Feeds libjpeg from an engine stream and carries its compressed bytes to one, through callbacks
 * hung on the library object's src and dest. Attaching only stores pointers and state; the library
 * then calls the init, refill or flush, and term callbacks itself as it works. The source notes
 * where its data ran out, and JpegSourceHasMoreData consults that note and the unread buffer.
 */
#include "formats/libs/jpegstream.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>

#include "core/progress.h"
#include "core/pxstream.h"

namespace {

constexpr size_t kBufferSize = 65536;
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

TPxJpegSource& Src(j_decompress_ptr cinfo) { return *reinterpret_cast<TPxJpegSource*>(cinfo->src); }
TPxJpegDestination& Dst(j_compress_ptr cinfo) { return *reinterpret_cast<TPxJpegDestination*>(cinfo->dest); }

void InitSource(j_decompress_ptr cinfo) { Src(cinfo).startOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  TPxJpegSource& s = Src(cinfo);
  const size_t got = s.stream->Read(s.buffer.data(), s.buffer.size());
  if (got == 0) {
    // The data ended: an end-of-image marker lets the library finish the
    // image (missing blocks stay flat) and is counted as a warning.
    if (s.startOfFile) s.empty = true;
    // Refills can repeat after the end, so only the first one records the row.
    if (!s.ended) s.rowAtEnd = cinfo->output_scanline;
    s.ended = true;
    s.pub.next_input_byte = kEndOfImage;
    s.pub.bytes_in_buffer = sizeof kEndOfImage;
    // The code must be set first, since emit_message reads it; level -1 marks a warning.
    cinfo->err->msg_code = JWRN_JPEG_EOF;
    (*cinfo->err->emit_message)(reinterpret_cast<j_common_ptr>(cinfo), -1);
  } else {
    s.pub.next_input_byte = s.buffer.data();
    s.pub.bytes_in_buffer = got;
  }
  s.startOfFile = false;
  return TRUE;
}

// Skips across refills: with 100 bytes buffered, a skip of 250 uses those up, refills and drops
// 150 more. The loop also finishes past the end of the data, as each refill then supplies two
// marker bytes.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  TPxJpegSource& s = Src(cinfo);
  while (static_cast<size_t>(count) > s.pub.bytes_in_buffer) {
    count -= static_cast<long>(s.pub.bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  s.pub.next_input_byte += count;
  s.pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
  TPxJpegDestination& d = Dst(cinfo);
  d.buffer.resize(kBufferSize);
  d.pub.next_output_byte = d.buffer.data();
  d.pub.free_in_buffer = d.buffer.size();
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  TPxJpegDestination& d = Dst(cinfo);
  // The whole buffer goes out, whatever free_in_buffer says: libjpeg may leave that count stale
  // when it calls here.
  CheckedWrite(*d.progress, *d.stream, d.buffer.data(), d.buffer.size());
  d.pub.next_output_byte = d.buffer.data();
  d.pub.free_in_buffer = d.buffer.size();
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  TPxJpegDestination& d = Dst(cinfo);
  // The last buffer is usually part full: with 65000 of 65536 bytes free, 536 are written.
  const size_t used = d.buffer.size() - d.pub.free_in_buffer;
  if (used > 0) CheckedWrite(*d.progress, *d.stream, d.buffer.data(), used);
}

}  // namespace

void AttachJpegSource(j_decompress_ptr cinfo, TPxJpegSource& source, TPxStream& stream) {
  source.stream = &stream;
  source.buffer.resize(kBufferSize);
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  // An empty buffer makes the library's first read call FillInputBuffer.
  source.pub.bytes_in_buffer = 0;
  source.startOfFile = true;
  source.empty = false;
  source.ended = false;
  source.rowAtEnd = 0;
  cinfo->src = &source.pub;
}

bool JpegSourceHasMoreData(TPxJpegSource& source) {
  if (source.ended) return false;
  uint8_t next[2] = {0, 0};
  size_t have = std::min<size_t>(source.pub.bytes_in_buffer, sizeof next);
  if (have) std::memcpy(next, source.pub.next_input_byte, have);
  // With one byte left in the buffer the second comes from the stream, so a marker split across
  // the two is still recognised; a lone byte counts as data.
  if (have < sizeof next) {
    TPxStream& s = *source.stream;
    const int64_t at = s.Position();
    have += s.Read(next + have, sizeof next - have);
    s.SetPosition(at);
  }
  if (have == 0) return false;
  return !(have == sizeof next && next[0] == 0xFF && next[1] == JPEG_EOI);
}

void AttachJpegDestination(j_compress_ptr cinfo, TPxJpegDestination& dest, TPxStream& stream, TProgressRec& progress) {
  dest.stream = &stream;
  dest.progress = &progress;
  dest.pub.init_destination = InitDestination;
  dest.pub.empty_output_buffer = EmptyOutputBuffer;
  dest.pub.term_destination = TermDestination;
  cinfo->dest = &dest.pub;
}
