// Reading PBM, PGM and PPM files.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/raster/pnmcodec.h"
#include "formats/raster/pnmtokens.h"

namespace {

// Comment lines kept from one header; a header of more is cut there.
constexpr size_t kMaxCommentLines = 4096;
constexpr int kMaxSample = 65535;

struct Header {
  std::string magic;
  int width = -1, height = -1, maxval = -1;
  bool valid = false;  // a magic P1..P6 was seen
};

bool HasMaximum(char kind) { return kind != '1' && kind != '4'; }

// Reads the header tokens. Comments go to comments when given. At most
// tokenLimit tokens are read (comments included), 0 for no limit. The
// content test stops at a magic it does not know; the reader goes on to
// the size, which it stores before it refuses the magic.
Header ReadHeader(TPxStream& s, std::vector<std::string>* comments, int tokenLimit) {
  const bool detecting = tokenLimit > 0;
  Header h;
  int field = 0;  // 0 magic, 1 width, 2 height, 3 maximum
  for (int n = 0; tokenLimit == 0 || n < tokenLimit; ++n) {
    const std::string t = NextPnmToken(s);
    if (t.empty()) break;
    if (IsPnmComment(t)) {
      if (comments && comments->size() < kMaxCommentLines) comments->push_back(t.substr(1));
      continue;
    }
    if (field == 0) {
      h.magic = t;
      h.valid = t.size() == 2 && t[0] == 'P' && t[1] >= '1' && t[1] <= '6';
    } else if (field == 1) {
      h.width = PnmNumber(t);
    } else if (field == 2) {
      h.height = PnmNumber(t);
      if (!h.valid || !HasMaximum(h.magic[1])) break;
    } else {
      h.maxval = PnmNumber(t);
      break;
    }
    if (++field == 1 && !h.valid && detecting) break;
  }
  return h;
}

void NotifyRow(TProgressRec& pr, int32_t done) {
  pr.count = done;
  if (pr.callback) pr.callback(pr.sender, static_cast<int>(done * pr.perStep));
}

// Sample value -> 0..255 for one maximum: (value x 255) div maximum, with
// values above the maximum taken as the maximum.
class SampleScale {
 public:
  explicit SampleScale(int maxval) : lut_(static_cast<size_t>(maxval) + 1) {
    for (int v = 0; v <= maxval; ++v) lut_[v] = static_cast<uint8_t>(v * 255 / maxval);
  }
  uint8_t operator()(int v) const { return lut_[std::min<size_t>(static_cast<size_t>(v), lut_.size() - 1)]; }
  const uint8_t* Table() const { return lut_.data(); }
  bool Identity() const { return lut_.size() == 256; }

 private:
  std::vector<uint8_t> lut_;
};

// Stores samples (red first; one for grey) as a blue, green, red pixel.
void StorePixel(uint8_t* row, int32_t x, const uint8_t* v, int channels) {
  uint8_t* p = row + 3 * static_cast<size_t>(x);
  p[0] = v[channels == 1 ? 0 : 2];
  p[1] = v[channels == 1 ? 0 : 1];
  p[2] = v[0];
}

constexpr const char* kTruncated = "The PNM file ends before its image is complete; the rows read are kept";

// P1: characters 0 (white) and 1 (black); anything else is skipped.
bool ReadPlainBits(TPxStream& s, TPxBitmap& buffer, int32_t w, int32_t h, TProgressRec& pr) {
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted()) return true;
    uint8_t* row = buffer.RowPointer(y);
    for (int32_t x = 0; x < w;) {
      const int c = s.ReadByte();
      if (c < 0) return false;
      if (c != '0' && c != '1') continue;
      if (c == '0') row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      ++x;
    }
    if (y + 1 < h) NotifyRow(pr, y + 1);
  }
  return true;
}

// P2 and P3: decimal samples, channels of each pixel red first. Comments
// between samples are skipped; a sample that is not a number counts as 0.
bool ReadPlainSamples(TPxStream& s, TPxBitmap& buffer, int32_t w, int32_t h, int channels, const SampleScale& scale,
                      TProgressRec& pr) {
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted()) return true;
    uint8_t* row = buffer.RowPointer(y);
    for (int32_t x = 0; x < w; ++x) {
      uint8_t v[3];
      for (int c = 0; c < channels; ++c) {
        std::string t;
        do t = NextPnmToken(s);
        while (IsPnmComment(t));
        if (t.empty()) return false;
        v[c] = scale(std::max(0, PnmNumber(t)));
      }
      StorePixel(row, x, v, channels);
    }
    NotifyRow(pr, y + 1);
  }
  return true;
}

// P4: packed rows, 1 = black; the buffer's 1 is white.
bool ReadRawBits(TPxStream& s, TPxBitmap& buffer, int32_t w, int32_t h, TProgressRec& pr) {
  const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
  const uint8_t lastMask = static_cast<uint8_t>(0xFF << ((8 - w % 8) % 8));
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted()) return true;
    uint8_t* row = buffer.RowPointer(y);
    if (!s.ReadExact(row, bytes)) {
      std::memset(row, 0, bytes);
      return false;
    }
    for (size_t k = 0; k < bytes; ++k) row[k] = static_cast<uint8_t>(~row[k]);
    row[bytes - 1] &= lastMask;
    NotifyRow(pr, y + 1);
  }
  return true;
}

// P5 and P6: one or two bytes (big-endian) per sample.
bool ReadRawSamples(TPxStream& s, TPxBitmap& buffer, int32_t w, int32_t h, int channels, int maxval,
                    const SampleScale& scale, TProgressRec& pr) {
  const int sampleBytes = maxval > 255 ? 2 : 1;
  const size_t rowBytes = static_cast<size_t>(w) * channels * sampleBytes;
  const bool direct = channels == 3 && sampleBytes == 1 && scale.Identity();
  TPxScratch<uint8_t> in;
  if (!direct && !in.Allocate(static_cast<int64_t>(rowBytes), pr, "a PNM row")) return true;
  const uint8_t* lut = scale.Table();
  for (int32_t y = 0; y < h; ++y) {
    if (pr.Aborted()) return true;
    uint8_t* row = buffer.RowPointer(y);
    if (direct) {
      if (!s.ReadExact(row, rowBytes)) {
        std::memset(row, 0, rowBytes);
        return false;
      }
      for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
    } else {
      if (!s.ReadExact(in.data(), rowBytes)) return false;
      const uint8_t* p = in.data();
      if (sampleBytes == 1 && channels == 1) {
        for (int32_t x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = lut[std::min<int>(p[x], maxval)];
      } else if (sampleBytes == 1) {
        for (int32_t x = 0; x < w; ++x, p += 3) {
          row[3 * x] = lut[std::min<int>(p[2], maxval)];
          row[3 * x + 1] = lut[std::min<int>(p[1], maxval)];
          row[3 * x + 2] = lut[std::min<int>(p[0], maxval)];
        }
      } else {
        for (int32_t x = 0; x < w; ++x) {
          uint8_t v[3];
          for (int c = 0; c < channels; ++c, p += 2) v[c] = scale((p[0] << 8) | p[1]);
          StorePixel(row, x, v, channels);
        }
      }
    }
    NotifyRow(pr, y + 1);
  }
  return true;
}

}  // namespace

bool IsPnm(TPxStream& s) {
  const Header h = ReadHeader(s, nullptr, 501);
  return h.valid && h.width > 0 && h.height > 0;
}

void ReadPnm(TPxStream& s, TPxBitmap& buffer, TIOParams& params, bool paramsOnly, TProgressRec& pr) {
  params.PnmComments.clear();
  const Header h = ReadHeader(s, &params.PnmComments, 0);
  if (h.width <= 0 || h.height <= 0)
    return pr.Fail("The PNM header has no valid width and height (\"" + h.magic.substr(0, 16) + "\")");
  params.ColorMap.clear();
  params.ColorMapCount = 0;
  params.ImageWidth = h.width;
  params.ImageHeight = h.height;
  params.SetResolutionX(DefaultResolution());
  params.SetResolutionY(DefaultResolution());
  if (!h.valid) return pr.Fail("\"" + h.magic.substr(0, 16) + "\" is not a PNM magic (P1 to P6)");
  const char kind = h.magic[1];
  const bool bilevel = kind == '1' || kind == '4';
  const int channels = kind == '3' || kind == '6' ? 3 : 1;
  params.SampleBits = bilevel ? 1 : 8;
  params.SampleCount = channels;
  if (paramsOnly) return;

  const int64_t w = h.width, pixels = w * h.height;
  const int sampleBytes = h.maxval > 255 ? 2 : 1;
  TPxImageClaim claim;
  claim.format = "PNM";
  claim.width = h.width;
  claim.height = h.height;
  claim.pixelFormat = bilevel ? px1bit : px24bgr;
  claim.bytesPresent = std::max<int64_t>(0, s.Size() - s.Position());
  switch (kind) {
    case '1': claim.bytesNeeded = pixels; break;                   // a character per pixel
    case '2': case '3': claim.bytesNeeded = pixels * channels; break;  // a digit per sample
    case '4': claim.bytesNeeded = (w + 7) / 8 * h.height; break;
    default: claim.bytesNeeded = pixels * channels * sampleBytes; break;
  }
  if (!bilevel && (h.maxval < 1 || h.maxval > kMaxSample))
    claim.unsupported = "The PNM maximum sample value " + std::to_string(h.maxval) + " is not valid (1 to 65535)";
  if (!AllocateChecked(buffer, claim, pr)) return;
  pr.Begin(h.height);

  bool complete = true;
  switch (kind) {
    case '1': complete = ReadPlainBits(s, buffer, h.width, h.height, pr); break;
    case '4': complete = ReadRawBits(s, buffer, h.width, h.height, pr); break;
    case '2': case '3': complete = ReadPlainSamples(s, buffer, h.width, h.height, channels, SampleScale(h.maxval), pr); break;
    default: complete = ReadRawSamples(s, buffer, h.width, h.height, channels, h.maxval, SampleScale(h.maxval), pr); break;
  }
  buffer.FlushRows();
  // A cut-off raster keeps what was read: usable, but not whole.
  if (!complete && !pr.Aborted()) pr.Warn(kTruncated);
}
