// Reading one frame of a GIF file: the block loop over extensions and image
// descriptors, the colour tables, and the selected frame's indexes mapped
// through its table into the buffer (with the transparency mask).
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/lzwslots.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/raster/gifcodec.h"
#include "formats/raster/giflzw.h"

namespace {

constexpr int kExtension = 0x21, kDescriptor = 0x2C, kTrailer = 0x3B;
constexpr int kGraphicControl = 0xF9, kComment = 0xFE;
// A frame cut off inside its data keeps the rows decoded: the picture is
// usable, but not whole.
constexpr const char* kCutMessage = "The GIF file ends inside its image data; the rows read are kept";

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void Notify(TProgressRec& pr, int percent) {
  if (pr.callback) pr.callback(pr.sender, percent);
}

// A colour table of 2^(bits) entries, converted from red-green-blue.
bool ReadTable(TPxStream& s, int bits, std::vector<TColorRec>& table) {
  const size_t n = size_t{1} << bits;
  uint8_t raw[256 * 3];
  if (!s.ReadExact(raw, n * 3)) return false;
  table.resize(n);
  for (size_t i = 0; i < n; ++i) table[i] = TColorRec{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
  return true;
}

// Skips data sub-blocks up to and including the terminator; false when the
// stream ends first.
bool SkipSubBlocks(TPxStream& s) {
  const int64_t size = s.Size();
  for (;;) {
    const int length = s.ReadByte();
    if (length < 0) return false;
    if (length == 0) return true;
    if (s.Seek(length, soCurrent) > size) return false;
  }
}

// Reads sub-blocks up to the terminator, handing each block's bytes on.
template <typename Sink>
void ReadSubBlocks(TPxStream& s, Sink sink) {
  uint8_t block[255];
  for (;;) {
    const int length = s.ReadByte();
    if (length <= 0) return;
    const size_t got = s.Read(block, static_cast<size_t>(length));
    sink(block, got);
    if (got < static_cast<size_t>(length)) return;
  }
}

struct Descriptor {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  bool hasLocal = false;
  std::vector<TColorRec> local;
  int localBits = 0;
};

// The graphic control values waiting for the selected frame.
struct GraphicControl {
  uint8_t packed = 0;
  uint16_t delay = 0;
  uint8_t transparent = 0;
};

class FrameLoader {
 public:
  FrameLoader(TPxStream& s, TPxBitmap& buffer, bool noMask, std::unique_ptr<TPxMask>& mask, bool paramsOnly,
              TProgressRec& pr, TIOParams& p, const std::vector<TColorRec>& global, int globalBits)
      : s_(s), buffer_(buffer), noMask_(noMask), mask_(mask), paramsOnly_(paramsOnly), pr_(pr), p_(p),
        global_(global), globalBits_(globalBits) {}

  void Load(const Descriptor& d, const GraphicControl& gc) {
    Notify(pr_, 30);
    if (pr_.Aborted()) return;
    const bool local = d.hasLocal;
    const std::vector<TColorRec>& table = local ? d.local : global_;
    if (gc.transparent < table.size()) p_.GifTransparentColor = table[gc.transparent];
    p_.GifFrameLeft = d.left;
    p_.GifFrameTop = d.top;
    p_.ImageWidth = d.width;
    p_.ImageHeight = d.height;
    p_.GifDelayTime = gc.delay;
    p_.GifHasTransparentColor = gc.packed & 1;
    p_.GifInterlaced = d.interlaced;
    p_.GifDisposal = static_cast<uint8_t>((gc.packed >> 2) & 7);

    // The frame's table, or a grey ramp for a file that has none.
    std::vector<TColorRec> map = table;
    int bits = local ? d.localBits : globalBits_;
    if (map.empty()) {
      bits = 8;
      map.resize(256);
      for (int i = 0; i < 256; ++i) map[i] = TColorRec{uint8_t(i), uint8_t(i), uint8_t(i)};
    }
    if (paramsOnly_) {
      SetColorMap(map, bits);
      if (!SkipImageData()) pr_.Warn(kCutMessage);
      return;
    }
    Decode(d, gc, map, bits);
  }

 private:
  void SetColorMap(const std::vector<TColorRec>& map, int bits) {
    p_.ColorMap = map;
    p_.SampleBits = bits;
    p_.ColorMapCount = 1 << bits;
  }

  bool SkipImageData() { return s_.ReadByte() >= 0 && SkipSubBlocks(s_); }

  // True when the image data at the position runs to its terminator; the
  // position is restored.
  bool DataComplete(int64_t start) {
    s_.SetPosition(start);
    const bool complete = SkipImageData();
    s_.SetPosition(start);
    return complete;
  }

  void Decode(const Descriptor& d, const GraphicControl& gc, const std::vector<TColorRec>& map, int bits) {
    const TGifLzwDecoder decoder = p_.GifLzwDecoder ? p_.GifLzwDecoder : DefaultGifLzwDecoder;
    if (!decoder) return pr_.Fail("GIF images cannot be read: no GIF LZW decoder is installed");
    const bool blackWhite = bits == 1 && map.size() == 2 && map[0] == TColorRec{0, 0, 0} &&
                            map[1] == TColorRec{255, 255, 255};
    const int64_t start = s_.Position();
    const int64_t streamSize = s_.Size();
    TPxImageClaim claim;
    claim.format = "GIF";
    claim.width = d.width;
    claim.height = d.height;
    claim.pixelFormat = blackWhite ? px1bit : px24bgr;
    claim.bytesPresent = streamSize - start;
    // A 12-bit code stands for at most 4096 pixels and no code is shorter
    // than 3 bits: fewer bytes than this cannot hold the whole frame.
    claim.bytesNeeded = claim.width * claim.height * 3 / (8 * 4096);
    if (d.width == 0 || d.height == 0)
      return pr_.Fail("The GIF frame is " + std::to_string(d.width) + " x " + std::to_string(d.height) +
                      " pixels: there is no image to load");
    if (std::string why = CheckImageClaim(claim); !why.empty()) return pr_.Fail(why);
    std::array<TColorRec, 256> lut{};  // indexes beyond the table are black
    std::copy_n(map.begin(), std::min<size_t>(256, map.size()), lut.begin());
    const RowWriter writer{buffer_, blackWhite, lut, static_cast<size_t>(d.width),
                           gc.transparent, !noMask_ && p_.GifHasTransparentColor};

    if (decoder == &GifLzwDecode) {
      // The built-in decoder hands rows over as they fill: no index plane.
      SetColorMap(map, bits);
      if (!Prepare(claim, d)) return;
      RowSink sink(writer, mask_.get(), pr_);
      pr_.Begin(d.height);
      const TGifRowsEnd end = GifLzwDecodeRows(s_, d.height, d.width, d.interlaced, sink, pr_);
      buffer_.FlushRows();
      if (end == TGifRowsEnd::Refused) return;
      if (end == TGifRowsEnd::Rejected) return pr_.Fail("The GIF image data is corrupt (the LZW decoder rejected it)");
      if (s_.Position() >= streamSize && !DataComplete(start)) {
        s_.SetPosition(streamSize);
        pr_.Warn(kCutMessage);
      }
      return;
    }

    // A decoder of the program's own fills a whole index plane.
    TPxScratch<uint8_t> indexes;
    if (!indexes.Allocate(PxCheckedBytes(d.width, d.height), pr_, "the GIF index plane")) return;
    decoder(s_, d.height, d.width, indexes.data(), d.interlaced);
    if (s_.Position() == start) return pr_.Fail("The GIF image data is corrupt (the LZW decoder rejected it)");
    // The decoder leaves the stream after the terminator, or at the end of
    // a stream that was cut off inside the data.
    const bool cut = s_.Position() >= streamSize && !DataComplete(start);
    if (cut) s_.SetPosition(streamSize);
    Notify(pr_, 70);
    if (pr_.Aborted()) return;

    SetColorMap(map, bits);
    if (!Prepare(claim, d)) return;
    pr_.Begin(d.height);
    const size_t w = static_cast<size_t>(d.width);
    for (int32_t y = 0; y < d.height; ++y) {
      if (pr_.Aborted()) break;
      writer.Put(y, indexes.data() + w * static_cast<size_t>(y), mask_.get());
      pr_.Step();
    }
    buffer_.FlushRows();
    if (cut) pr_.Warn(kCutMessage);
  }

  // The buffer, and the mask (all opaque) unless none is wanted.
  bool Prepare(const TPxImageClaim& claim, const Descriptor& d) {
    if (!AllocateChecked(buffer_, claim, pr_)) return false;
    if (noMask_) return true;
    if (!mask_) mask_ = std::make_unique<TPxMask>();
    if (!mask_->AllocateForDecode(d.width, d.height, 8, pr_)) {
      mask_.reset();
      return false;
    }
    mask_->FillMask(255);
    return true;
  }

  // Puts one row of indexes into the buffer (through the table, or as bits)
  // and marks its transparent pixels in the mask.
  struct RowWriter {
    TPxBitmap& buffer;
    bool blackWhite;
    const std::array<TColorRec, 256>& lut;
    size_t width;
    uint8_t transparentIndex;
    bool transparent;

    void Put(int32_t y, const uint8_t* in, TPxMask* mask) const {
      uint8_t* row = buffer.RowPointer(y);
      if (blackWhite) {
        std::memset(row, 0, (width + 7) / 8);
        for (size_t x = 0; x < width; ++x)
          if (in[x] == 1) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        auto* out = reinterpret_cast<TColorRec*>(row);
        for (size_t x = 0; x < width; ++x) out[x] = lut[in[x]];
      }
      if (!transparent || !mask) return;
      uint8_t* m = mask->MaskRow(y);
      bool any = false;
      for (size_t x = 0; x < width; ++x)
        if (in[x] == transparentIndex) {
          m[x] = 0;
          any = true;
        }
      if (any) mask->IsFull = false;
    }
  };

  class RowSink final : public TGifRowSink {
   public:
    RowSink(const RowWriter& writer, TPxMask* mask, TProgressRec& pr) : writer_(writer), mask_(mask), pr_(pr) {}
    void Row(int32_t row, const uint8_t* indexes) override {
      if (pr_.Aborted()) return;
      writer_.Put(row, indexes, mask_);
      pr_.Step();
    }

   private:
    const RowWriter& writer_;
    TPxMask* mask_;
    TProgressRec& pr_;
  };

  TPxStream& s_;
  TPxBitmap& buffer_;
  bool noMask_;
  std::unique_ptr<TPxMask>& mask_;
  bool paramsOnly_;
  TProgressRec& pr_;
  TIOParams& p_;
  const std::vector<TColorRec>& global_;
  int globalBits_;
};

bool ReadDescriptor(TPxStream& s, Descriptor& d) {
  uint8_t raw[9];
  if (!s.ReadExact(raw, sizeof raw)) return false;
  d.left = U16(raw);
  d.top = U16(raw + 2);
  d.width = U16(raw + 4);
  d.height = U16(raw + 6);
  d.interlaced = raw[8] & 0x40;
  d.hasLocal = raw[8] & 0x80;
  d.localBits = (raw[8] & 7) + 1;
  return !d.hasLocal || ReadTable(s, d.localBits, d.local);
}

}  // namespace

void ReadGif(TPxStream& s, TPxBitmap& buffer, int32_t& frameCount, bool noMask, std::unique_ptr<TPxMask>& mask,
             bool paramsOnly, TProgressRec& pr, TIOParams& p) {
  frameCount = 0;
  Notify(pr, 0);
  if (pr.Aborted()) return;
  uint8_t h[13];
  if (!s.ReadExact(h, sizeof h) || std::memcmp(h, "GIF", 3) != 0)
    return pr.Fail("Not a GIF file (the \"GIF\" signature is missing)");
  p.GifVersion.assign(reinterpret_cast<const char*>(h), 6);
  p.GifScreenWidth = U16(h + 6);
  p.GifScreenHeight = U16(h + 8);
  p.GifPixelAspect = h[12];
  p.SetResolutionX(DefaultResolution());
  p.SetResolutionY(DefaultResolution());
  p.SampleCount = 1;
  std::vector<TColorRec> global;
  const int globalBits = (h[10] & 0x80) ? (h[10] & 7) + 1 : 0;
  if (globalBits > 0) {
    if (!ReadTable(s, globalBits, global)) return pr.Fail("The GIF file ends inside its colour table");
    if (h[11] < global.size()) p.GifBackgroundColor = global[h[11]];
  }
  if (s.Position() >= s.Size()) return pr.Fail("The GIF file ends after its header: it holds no image");

  FrameLoader loader(s, buffer, noMask, mask, paramsOnly, pr, p, global, globalBits);
  GraphicControl pending;
  int32_t counter = 0;
  bool ended = false;  // the stream ended inside a block
  while (!pr.Aborted()) {
    int b = s.ReadByte();
    if (b < 0) b = kTrailer;
    if (b == kTrailer) break;
    if (b == kExtension) {
      const int label = s.ReadByte();
      if (label == kGraphicControl && counter == p.GifFrameIndex) {
        // The first sub-block holds packed, delay and transparent index.
        int block = 0;
        ReadSubBlocks(s, [&](const uint8_t* data, size_t n) {
          if (block++ == 0 && n >= 4) pending = GraphicControl{data[0], U16(data + 1), data[3]};
        });
      } else if (label == kComment) {
        ReadSubBlocks(s, [&](const uint8_t* data, size_t n) {
          const size_t len = static_cast<size_t>(std::find(data, data + n, 0) - data);
          if (len > 0) p.GifComments.emplace_back(reinterpret_cast<const char*>(data), len);
        });
      } else if (label < 0 || !SkipSubBlocks(s)) {
        ended = true;
        break;
      }
    } else if (b == kDescriptor) {
      Descriptor d;
      if (!ReadDescriptor(s, d)) {
        ended = true;
        break;
      }
      if (counter == p.GifFrameIndex) {
        loader.Load(d, pending);
      } else if (s.ReadByte() < 0 || !SkipSubBlocks(s)) {
        ended = true;
        ++counter;
        break;
      }
      ++counter;
    }
  }
  p.GifImageCount = counter;
  frameCount = counter;
  if (pr.Aborted()) return;
  if (counter == 0 && !ended) return pr.Fail("The GIF file holds no image");
  if (counter == 0 || (ended && counter <= p.GifFrameIndex))
    return pr.Fail("The GIF file ends before its image");
  Notify(pr, 100);
}
