/*
 * Decoding resumes at the position the previous row left, so a strip's rows must be read in order;
 * encoding appends each row by itself, so no run or literal crosses rows.
 */
#include "formats/tiff/tiffpackbits.h"

#include <algorithm>
#include <cstring>

bool DecodeRowPackBits(const uint8_t* data, size_t length, size_t* pos, uint8_t* row, int32_t rowSize) {
  size_t at = *pos;
  size_t done = 0;
  const size_t want = rowSize > 0 ? static_cast<size_t>(rowSize) : 0;
  while (done < want && at < length) {
    const int n = static_cast<int8_t>(data[at++]);
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      // avail is bounded by the input and keep by the row; advancing by avail drops a literal's
      // excess bytes instead of reading them as the next header.
      const size_t avail = std::min(count, length - at);
      const size_t keep = std::min(avail, want - done);
      std::memcpy(row + done, data + at, keep);
      done += keep;
      at += avail;
      if (avail < count) break;
    } else if (n != -128) {
      if (at >= length) break;
      const size_t count = static_cast<size_t>(1 - n);
      const size_t keep = std::min(count, want - done);
      std::memset(row + done, data[at++], keep);
      done += keep;
    }
  }
  *pos = at;
  if (done < want) {
    std::memset(row + done, 0, want - done);
    return false;
  }
  return true;
}

void EncodeRowPackBits(const uint8_t* row, int32_t count, std::vector<uint8_t>& out) {
  int32_t literalStart = 0;  // first byte of the pending literal
  auto flushLiteral = [&](int32_t end) {
    while (literalStart < end) {
      const int32_t n = std::min<int32_t>(128, end - literalStart);
      out.push_back(static_cast<uint8_t>(n - 1));
      out.insert(out.end(), row + literalStart, row + literalStart + n);
      literalStart += n;
    }
  };
  int32_t i = 0;
  while (i < count) {
    int32_t run = 1;
    while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
    if (run >= 4) {
      flushLiteral(i);
      // A run of 128 gives -127, so the no-op header -128 is never written.
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
      literalStart = i;
    } else {
      i += run;
      // Runs of up to 3 join the literal, so it can reach 130 bytes: 128 go out and 2 stay
      // pending.
      if (i - literalStart >= 128) flushLiteral(literalStart + 128);
    }
  }
  flushLiteral(count);
}
