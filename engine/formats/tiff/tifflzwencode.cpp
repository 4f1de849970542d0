// TIFF LZW encoding, one row per call: codes go most significant bit first
// into a byte buffer that is written to the stream in large pieces.
#include <vector>

#include "core/pxstream.h"
#include "formats/lzwstrings.h"
#include "formats/tiff/tifflzw.h"

namespace {

constexpr int kClear = 256, kEoi = 257, kFirstFree = 258;
// The last code assigned before the table is cleared; the decoder's width
// change happens one code early, so 4094 would need a 13th bit.
constexpr int kLastCode = 4093;
constexpr size_t kFlushAt = 64 * 1024;

struct EncodeState {
  explicit EncodeState(TPxStream* s) : out(s) { buffer.reserve(kFlushAt + 8); }

  void Row(const uint8_t* row, int32_t count) {
    int32_t i = 0;
    if (prefix < 0) {
      Write(kClear);
      prefix = row[0];
      i = 1;
    }
    for (; i < count; ++i) {
      const int c = row[i];
      const int found = table.Find(prefix, c);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      Write(prefix);
      prefix = c;
      if (nextFree > kLastCode) {
        table.Clear();
        nextFree = kFirstFree;
        clearFlag = true;
        Write(kClear);
      } else {
        table.Add(nextFree++);
      }
    }
  }

  void Finish() {
    if (prefix >= 0) Write(prefix);
    Write(kEoi);
    if (bits > 0) buffer.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    Flush();
  }

  void Write(int code) {
    acc = (acc << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      buffer.push_back(static_cast<uint8_t>(acc >> bits));
    }
    acc &= (1u << bits) - 1;
    if (buffer.size() >= kFlushAt) Flush();
    if (clearFlag) {
      width = 9;
      largest = 511;
      clearFlag = false;
    } else if (nextFree >= largest && width < 12) {
      ++width;
      largest = width == 12 ? 4095 : (1 << width) - 1;
    }
  }

  void Flush() {
    if (out && !buffer.empty()) out->Write(buffer.data(), buffer.size());
    buffer.clear();
  }

  TPxStream* out;
  std::vector<uint8_t> buffer;
  uint32_t acc = 0;
  int bits = 0;
  int width = 9, largest = 511, nextFree = kFirstFree, prefix = -1;
  bool clearFlag = false;
  TLzwStringTable table;
};

}  // namespace

void EncodeLzwRow(const uint8_t* row, int32_t count, TPxStream* out, void** state) {
  if (!state) return;
  auto* st = static_cast<EncodeState*>(*state);
  if (!row || count <= 0) {
    if (st) {
      st->Finish();
      delete st;
      *state = nullptr;
    }
    return;
  }
  if (!st) {
    st = new EncodeState(out);
    *state = st;
  }
  st->Row(row, count);
}
