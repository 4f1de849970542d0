// TIFF LZW decoding, one row per call. Codes are decoded into an output
// buffer of two rows or more (50 for small rows) plus room for the longest
// string, so a string never overflows it, whatever the row size; reads
// never pass the strip's data. The state is charged to the current decode
// budget.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/decodebudget.h"
#include "formats/tiff/tifflzw.h"

namespace {

constexpr int kClear = 256, kEoi = 257, kFirstFree = 258;
constexpr int kMaxCodes = 4096;
// Small rows are buffered 50 at a time, so that the unread bytes move to
// the front rarely; wide rows get one row of slack, never 50 rows of a
// width the file may only claim.
constexpr size_t kBufferRows = 50;
constexpr size_t kSlackBytes = size_t{1} << 20;

// Bytes of the output buffer for rows of rowSize (below 2^31) bytes.
size_t BufferBytes(size_t rowSize) {
  const size_t slack = rowSize > kSlackBytes / (kBufferRows - 1) ? std::max(rowSize, kSlackBytes)
                                                                  : rowSize * (kBufferRows - 1);
  return rowSize + slack + kMaxCodes;
}

struct DecodeState {
  const uint8_t* data = nullptr;
  size_t length = 0;
  uint64_t bitPos = 0;
  size_t rowSize = 0;
  int entries = kFirstFree, width = 9, prev = -1;
  bool ended = false, error = false, lastShort = false;
  std::vector<uint8_t> out;
  size_t head = 0, fill = 0;  // the unread bytes are out[head, fill)
  size_t lastHanded = 0;      // bytes of the row answered last
  uint16_t prefix[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t first[kMaxCodes];
  uint16_t size[kMaxCodes];
  // Where each entry's string was last written, counted in bytes from the
  // start of the strip's output: an entry's string is its prefix's output
  // followed by one byte, so it can be copied from the buffer while those
  // bytes are still there.
  uint64_t at[kMaxCodes];
  uint64_t base = 0;     // output position of out[0]
  uint64_t prevAt = 0;   // output position of the previous code's string

  TPxDecodeBudget* budget = nullptr;  // the budget charged, and how much
  int64_t charged = 0;

  DecodeState(const uint8_t* d, size_t len, size_t row, size_t outBytes) : data(d), length(len), rowSize(row) {
    out.resize(outBytes);
    for (int c = 0; c < 256; ++c) {
      suffix[c] = first[c] = static_cast<uint8_t>(c);
      size[c] = 1;
    }
  }

  void Reset() {
    entries = kFirstFree;
    width = 9;
  }

  // The next code, or -1 when the data holds no whole code more.
  int Next() {
    if (bitPos + static_cast<uint64_t>(width) > static_cast<uint64_t>(length) * 8) return -1;
    const size_t byte = static_cast<size_t>(bitPos >> 3);
    uint32_t v = 0;
    if (byte + 4 <= length) {  // the usual case: four whole bytes inside the strip
      const uint8_t* p = data + byte;
      v = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    } else {
      for (size_t k = 0; k < 4; ++k) v = (v << 8) | (byte + k < length ? data[byte + k] : 0);
    }
    v <<= bitPos & 7;
    bitPos += static_cast<uint64_t>(width);
    return static_cast<int>(v >> (32 - width));
  }

  // Adds the previous string + byte; the width grows early, at 511, 1023
  // and 2047 entries.
  void Add(uint8_t byte) {
    if (prev < 0 || prev >= entries || entries >= kMaxCodes) {
      error = true;
      return;
    }
    prefix[entries] = static_cast<uint16_t>(prev);
    suffix[entries] = byte;
    at[entries] = prevAt;
    first[entries] = first[prev];
    size[entries] = static_cast<uint16_t>(size[prev] + 1);
    ++entries;
    if (entries == 511 || entries == 1023 || entries == 2047) ++width;
  }

  // Clear and EOI have no string.
  void Emit(int code) {
    if (code < 0 || code >= entries || code == kClear || code == kEoi) {
      error = true;
      return;
    }
    prevAt = base + fill;
    uint8_t* dst = out.data() + fill;
    const size_t n = size[code];
    fill += n;
    if (code >= kFirstFree && at[code] >= base) {
      // Copied forward byte by byte where it overlaps its own start (a
      // string that repeats its first byte at the end).
      const uint8_t* src = out.data() + (at[code] - base);
      if (src + n <= dst) {
        std::memcpy(dst, src, n);
      } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
      }
      return;
    }
    uint8_t* p = dst + n;
    while (code >= kFirstFree) {
      *--p = suffix[code];
      code = prefix[code];
    }
    *--p = suffix[code];
  }

  // Decodes until a row is buffered, the data ends or an error.
  void FillRow() {
    while (!ended && !error && fill - head < rowSize) {
      int code = Next();
      if (code < 0 || code == kEoi) {
        ended = true;
        break;
      }
      if (code == kClear) {
        Reset();
        do {
          code = Next();
        } while (code == kClear);
        if (code < 0 || code == kEoi) {
          ended = true;
          break;
        }
        Emit(code);
        prev = code;
      } else if (prev < 0) {
        // A strip that does not begin with Clear: its first code starts the
        // first string.
        Emit(code);
        prev = code;
      } else if (code < entries) {
        Add(first[code]);
        Emit(code);
        prev = code;
      } else if (code == entries) {
        Add(first[prev]);
        Emit(code);
        prev = code;
      } else {
        error = true;
      }
    }
  }

  const uint8_t* Row() {
    // The row handed out last leaves the buffer.
    head += lastHanded;
    lastHanded = 0;
    // Keep room for a row and the longest string behind the unread bytes.
    if (head + rowSize + kMaxCodes > out.size()) {
      std::memmove(out.data(), out.data() + head, fill - head);
      base += head;
      fill -= head;
      head = 0;
    }
    FillRow();
    if (error) return nullptr;
    lastShort = fill - head < rowSize;
    if (lastShort) {
      std::memset(out.data() + fill, 0, rowSize - (fill - head));
      fill = head + rowSize;
    }
    lastHanded = rowSize;
    return out.data() + head;
  }

};

}  // namespace

const uint8_t* DecodeLzwRow(const uint8_t* data, size_t dataLength, int32_t rowSize, void** state) {
  if (!state) return nullptr;
  auto* st = static_cast<DecodeState*>(*state);
  if (!data) {
    if (st && st->budget) st->budget->Give(st->charged);
    delete st;
    *state = nullptr;
    return nullptr;
  }
  if (!st) {
    if (rowSize <= 0) return nullptr;
    const size_t outBytes = BufferBytes(static_cast<size_t>(rowSize));
    const int64_t bytes = static_cast<int64_t>(sizeof(DecodeState) + outBytes);
    TPxDecodeBudget* budget = CurrentDecodeBudget();
    if (budget && !budget->Take(bytes)) return nullptr;
    try {
      st = new DecodeState(data, dataLength, static_cast<size_t>(rowSize), outBytes);
    } catch (const std::bad_alloc&) {
      if (budget) budget->Give(bytes);
      return nullptr;
    }
    st->budget = budget;
    st->charged = bytes;
    *state = st;
  }
  return st->Row();
}

bool TiffLzwRowWasShort(const void* state) {
  return state && static_cast<const DecodeState*>(state)->lastShort;
}
