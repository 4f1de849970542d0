// Reading one page of a TIFF file: the header, the IFD walk (guarded
// against cycles), the tags into the parameter record, and the strips or
// tiles decoded row by row into the buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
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
#include "formats/libs/jpegcodec.h"
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffcharge.h"
#include "formats/tiff/tiffcodec.h"
#include "formats/tiff/tiffdeflate.h"
#include "formats/tiff/tiffdir.h"
#include "formats/tiff/tifffillorder.h"
#include "formats/tiff/tiffexif.h"
#include "formats/tiff/tiffmeta.h"
#include "formats/tiff/tifflibfallback.h"
#include "formats/tiff/tifflzw.h"
#include "formats/tiff/tifforient.h"
#include "formats/tiff/tiffpackbits.h"
#include "formats/tiff/tiffrows.h"

namespace {

enum Tag : uint16_t {
  kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258, kCompression = 259, kPhotometric = 262,
  kFillOrder = 266, kDocumentName = 269, kImageDescription = 270, kStripOffsets = 273, kOrientation = 274,
  kSamplesPerPixel = 277, kRowsPerStrip = 278, kStripByteCounts = 279, kXResolution = 282, kYResolution = 283,
  kPlanarConfig = 284, kPageName = 285, kXPosition = 286, kYPosition = 287, kT4Options = 292,
  kResolutionUnit = 296, kPageNumber = 297, kSoftware = 305, kPredictor = 317, kColorMap = 320,
  kTileWidth = 322, kTileLength = 323, kTileOffsets = 324, kTileByteCounts = 325, kExtraSamples = 338,
  kJpegTables = 347, kSampleFormat = 339, kJpegProc = 512, kJpegInterchange = 513, kJpegInterchangeLength = 514, kAnnotation = 32932, kIptc = 33723, kExifIfd = 34665,
};

// Compression tag values.
enum : uint32_t {
  kNone = 1, kHuffman = 2, kGroup3 = 3, kGroup4 = 4, kLzw = 5, kOldJpeg = 6, kJpeg = 7, kDeflate = 8,
  kPackBits = 32773, kOldDeflate = 32946,
};

bool IsDeflate(uint32_t compression) { return compression == kDeflate || compression == kOldDeflate; }
bool IsCcitt(uint32_t compression) { return compression >= kHuffman && compression <= kGroup4; }

const char* CompressionName(uint32_t tag) {
  switch (tag) {
    case 32809: return "ThunderScan";
    case 34676: case 34677: return "SGI LogLuv";
    case 50000: return "Zstandard";
    case 50001: return "WebP";
    default: return nullptr;
  }
}

struct Page {
  uint32_t width = 0, height = 0, samples = 1, bits = 1, rowsPerStrip = 0;
  uint32_t compression = kNone, photometric = 2, planar = 1, predictor = 1, fillOrder = 1, t4 = 0;
  uint32_t extraSamples = 0;
  int64_t tileWidth = -1, tileLength = -1;
  TPxScratch<uint32_t> offsets, counts;  // strips or tiles, charged to the decode
  bool tiled = false;
};

// Pixels a tiled page decodes, edge tiles included.
double PaddedTileArea(const Page& pg) {
  const double tw = double(pg.tileWidth), tl = double(pg.tileLength);
  return std::ceil(pg.width / tw) * tw * std::ceil(pg.height / tl) * tl;
}

// Tiles may overhang the picture: small pictures in one standard tile are
// common, but a tile far larger than the picture only makes work.
constexpr double kTilePaddingPixels = double(1 << 22);

// Gives back, when it ends, whatever was charged to the current decode
// while it lived: the charge of a scratch image that a library decoder
// allocated through the image-size check, which keeps the charge of the
// buffers it allocates for good.
class TScratchImageCharge {
 public:
  TScratchImageCharge() : budget_(CurrentDecodeBudget()), before_(budget_ ? budget_->InUse() : 0) {}
  ~TScratchImageCharge() {
    if (budget_ && budget_->InUse() > before_) budget_->Give(budget_->InUse() - before_);
  }
  TScratchImageCharge(const TScratchImageCharge&) = delete;
  TScratchImageCharge& operator=(const TScratchImageCharge&) = delete;

 private:
  TPxDecodeBudget* budget_;
  int64_t before_;
};

// A read-only stream over bytes held elsewhere (a strip in memory), so a
// library decoder reads them without a copy. Positions stop at the end.
class TByteView : public TPxStream {
 public:
  TByteView(const uint8_t* data, size_t length) : data_(data), length_(length) { Seek(0, soBeginning); }
  size_t Read(void* buffer, size_t count) override {
    const size_t n = std::min(count, static_cast<size_t>(rend_ - rcur_));
    if (n) std::memcpy(buffer, rcur_, n);
    rcur_ += n;
    return n;
  }
  size_t Write(const void*, size_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t here = rcur_ - data_;
    const int64_t target = origin == soBeginning ? offset : origin == soCurrent ? here + offset : Size() + offset;
    if (target < 0) return -1;
    rcur_ = data_ + std::min<int64_t>(target, Size());
    rend_ = data_ + length_;
    return rcur_ - data_;
  }
  int64_t Size() override { return static_cast<int64_t>(length_); }

 private:
  const uint8_t* data_;
  size_t length_;
};

// The bytes of one strip or tile, in a buffer charged to the decode and
// kept for the next block.
struct Block {
  TPxScratch<uint8_t> store;
  size_t length = 0;
  uint64_t offset = UINT64_MAX;  // where the bytes held were read
  const uint8_t* data() const { return store.data(); }
};

// Bytes the strips or tiles may make the reader go over beyond the file
// and twice the page's uncompressed size. Blocks that do not share their
// data never come near it; shared or overlapping blocks that would be
// decoded again and again do.
constexpr int64_t kReadSlack = int64_t{1} << 20;

class PageReader {
 public:
  PageReader(TTiffFile& f, Page& pg, TPxBitmap& buffer, TPxMask* mask, TProgressRec& pr,
             const TTiffRowLayout& layout, TTiffLzwDecoder lzw)
      : f_(f), pg_(pg), buffer_(buffer), mask_(mask), pr_(pr), L_(layout), lzw_(lzw) {}

  void Run() {
    if (!Prepare()) return;
    if (pg_.compression == kJpeg) return JpegBlocks();
    pr_.Begin(static_cast<int32_t>(pg_.height));
    if (pg_.tiled) return Tiles();
    if (pg_.planar == 2) return PlanarStrips();
    const uint32_t rps = pg_.rowsPerStrip;
    const uint64_t strips = (uint64_t{pg_.height} + rps - 1) / rps;
    for (uint64_t i = 0; i < strips && !pr_.Aborted(); ++i) {
      if (i >= pg_.offsets.size()) return pr_.Fail("TIFF: the strip table lists fewer strips than the image needs");
      const uint32_t y = static_cast<uint32_t>(i * rps);
      const uint32_t n = std::min(rps, pg_.height - y);
      if (!LoadBlock(i, block_)) return;
      DecodeBlock(block_, pg_.width, pg_.width, n, 0, y, RowBytes(pg_.width, pg_.samples));
    }
  }

  // The page's JPEGTables, charged to the decode.
  bool TakeJpegTables(const TTiffDir& dir) {
    dir.Raw(kJpegTables, jpegTables_);
    return jpegTablesCharge_.Take(static_cast<int64_t>(jpegTables_.size()), pr_, "the JPEG tables");
  }

 private:
  // The block starts, sorted without repeats, so that each block's length
  // is bounded by the next block's start with one search; and the reading
  // allowance.
  bool Prepare() {
    const size_t n = pg_.offsets.size();
    if (!starts_.Allocate(static_cast<int64_t>(n), pr_, "the strip table")) return false;
    std::copy(pg_.offsets.begin(), pg_.offsets.end(), starts_.begin());
    std::sort(starts_.begin(), starts_.end());
    startCount_ = static_cast<size_t>(std::unique(starts_.begin(), starts_.end()) - starts_.begin());
    const double pixels = pg_.tiled ? PaddedTileArea(pg_) : double(pg_.width) * pg_.height;
    const double pageBytes = pixels * pg_.samples * pg_.bits / 8;
    readLeft_ = f_.limit() + kReadSlack + static_cast<int64_t>(std::min(2 * pageBytes, 0x1p61));
    if (mask_ && !alphaRow_.Allocate(pg_.width, pr_, "the alpha row")) return false;
    return true;
  }

  // Reads strip or tile i. It ends at its byte count, at the next block's
  // start or at the end of the file, whichever comes first; a missing or
  // zero byte count means up to the next block or the end of the file. So
  // blocks without byte counts read every byte of the file once, not each
  // to the end of the file. A block that starts at or past the end fails
  // the load: its rows would be left undefined.
  bool LoadBlock(uint64_t i, Block& b) {
    const uint64_t offset = pg_.offsets[i];
    const uint64_t limit = static_cast<uint64_t>(f_.limit());
    if (offset >= limit) {
      pr_.Fail("TIFF: a strip starts past the end of the file");
      return false;
    }
    const uint32_t* next = std::upper_bound(starts_.begin(), starts_.begin() + startCount_, pg_.offsets[i]);
    uint64_t end = next != starts_.begin() + startCount_ ? std::min<uint64_t>(*next, limit) : limit;
    const uint64_t count = i < pg_.counts.size() ? pg_.counts[i] : 0;
    if (count != 0) end = std::min(end, offset + count);
    const uint64_t length = end - offset;
    if (static_cast<int64_t>(length) > readLeft_) {
      pr_.Fail("TIFF: the strips share their data so often that decoding them would take far more work than the "
               "file and the picture justify");
      return false;
    }
    readLeft_ -= static_cast<int64_t>(length);
    if (b.offset == offset && b.length == length) return true;  // the bytes held already
    b.offset = UINT64_MAX;
    if (b.store.size() < length && !b.store.Allocate(static_cast<int64_t>(length), pr_, "a strip's data")) return false;
    if (!f_.ReadAt(offset, b.store.data(), static_cast<size_t>(length))) {
      pr_.Fail("TIFF: a strip cannot be read");
      return false;
    }
    // Bits stored least significant first are put in the usual order before
    // any decompression; the CCITT decoder and the JPEG library take the
    // fill order themselves.
    if (pg_.fillOrder == 2 && !IsCcitt(pg_.compression) && pg_.compression != kJpeg)
      ReverseTiffBits(b.store.data(), static_cast<size_t>(length));
    b.offset = offset;
    b.length = static_cast<size_t>(length);
    return true;
  }

  size_t RowBytes(uint32_t w, uint32_t samples) const {
    return static_cast<size_t>((uint64_t{w} * pg_.bits * samples + 7) / 8);
  }

  // Decodes rows of one block: w pixels per row in the file (tileW for
  // tiles), of which count land in the buffer at (x, y).
  void DecodeBlock(const Block& b, uint32_t fileW, uint32_t count, uint32_t rows, uint32_t x, uint32_t y,
                   size_t rowBytes) {
    RowSource src(*this, b, fileW, rowBytes, pg_.samples, rows, inflated_[0]);
    if (!src.Ready()) return;
    for (uint32_t r = 0; r < rows && !pr_.Aborted(); ++r) {
      const uint8_t* row = src.Next();
      if (!row) return;
      if (y + r >= pg_.height) continue;
      Put(row, count, x, y + r);
    }
  }

  void Put(const uint8_t* row, uint32_t count, uint32_t x, uint32_t y) {
    uint8_t* out = buffer_.RowPointer(static_cast<int32_t>(y));
    const bool bilevel = L_.kind == TTiffRowKind::Bilevel;
    uint8_t* alpha = mask_ ? alphaRow_.data() : nullptr;
    ConvertTiffRow(L_, row, static_cast<int32_t>(count), bilevel ? out : out + static_cast<size_t>(x) * 3,
                   bilevel ? static_cast<int32_t>(x) : 0, alpha);
    if (mask_ && (L_.samples == 4 || L_.kind == TTiffRowKind::PaletteAlpha)) {
      std::memcpy(mask_->MaskRow(static_cast<int32_t>(y)) + x, alpha, count);
      if (std::any_of(alpha, alpha + count, [](uint8_t a) { return a != 255; })) mask_->IsFull = false;
    }
    if (x + count >= pg_.width) pr_.Step();  // the row's last block
  }

  // Hands out a block's rows one by one, decompressed, unpacked and with
  // the predictor undone.
  class RowSource {
   public:
    // store: where a whole Deflate block is inflated, one per block decoded
    // at the same time.
    RowSource(PageReader& r, const Block& b, uint32_t w, size_t rowBytes, uint32_t samples, uint32_t rows,
              TPxScratch<uint8_t>& store)
        : r_(r), data_(b.data()), length_(b.length), w_(w), rowBytes_(rowBytes), samples_(samples) {
      const Page& pg = r.pg_;
      if (!row_.Allocate(static_cast<int64_t>(rowBytes) + 8, r.pr_, "a row")) return;
      if (pg.compression >= kHuffman && pg.compression <= kGroup4) {
        const TCcittMode mode = pg.compression == kHuffman ? TCcittMode::ModifiedHuffman
                                : pg.compression == kGroup4 ? TCcittMode::Group4
                                : (pg.t4 & 1)              ? TCcittMode::Group3TwoD
                                                           : TCcittMode::Group3;
        ccitt_ = std::make_unique<TCcittDecoder>(data_, length_, static_cast<int32_t>(w), mode, pg.fillOrder == 2);
        if (!ccitt_->Refusal().empty()) {
          r.pr_.Fail(ccitt_->Refusal());
          return;
        }
      }
      if (IsDeflate(pg.compression)) {
        inflater_ = std::make_unique<TTiffInflater>(data_, length_, rowBytes * rows, store, r.pr_);
        if (!inflater_->Ready()) return;
      }
      ready_ = true;
    }
    ~RowSource() {
      if (lzwState_) r_.lzw_(nullptr, 0, 0, &lzwState_);
    }
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    bool Ready() const { return ready_; }

    const uint8_t* Next() {
      const Page& pg = r_.pg_;
      const uint8_t* row = nullptr;
      switch (pg.compression) {
        case kNone:
          if (pos_ + rowBytes_ > length_) return Ended();
          row = data_ + pos_;
          pos_ += rowBytes_;
          break;
        case kPackBits:
          if (!DecodeRowPackBits(data_, length_, &pos_, row_.data(), static_cast<int32_t>(rowBytes_))) return Ended();
          row = row_.data();
          break;
        case kLzw: {
          const bool first = lzwState_ == nullptr;
          row = r_.lzw_(data_, length_, static_cast<int32_t>(rowBytes_), &lzwState_);
          if (!row && first && !lzwState_ && r_.lzw_ == DecodeLzwRow) {
            r_.pr_.Fail("TIFF: the LZW decoder for rows of " + std::to_string(rowBytes_) +
                        " bytes needs more memory than the file's data can justify");
            return nullptr;
          }
          if (!row) {
            r_.pr_.Fail("TIFF: the LZW data of a strip is corrupt");
            return nullptr;
          }
          if (r_.lzw_ == DecodeLzwRow && TiffLzwRowWasShort(lzwState_)) return Ended();
          break;
        }
        case kDeflate:
        case kOldDeflate:
        {
          // The inflated rows are ours to change: the predictor is undone
          // where they lie.
          uint8_t* inflated = inflater_->NextRow(row_.data(), rowBytes_);
          if (!inflated) {
            r_.pr_.Fail(inflater_->Error());
            return nullptr;
          }
          if (pg.predictor == 2) UndoPredictor(inflated);
          return inflated;
        }
        default:
          if (!ccitt_->DecodeRow(row_.data())) return Ended();
          row = row_.data();
          break;
      }
      if (pg.predictor == 2 && pg.compression == kLzw) {
        if (row != row_.data()) {
          std::memcpy(row_.data(), row, rowBytes_);
          row = row_.data();
        }
        UndoPredictor(row_.data());
      }
      return row;
    }

   private:
    const uint8_t* Ended() {
      r_.pr_.Fail("TIFF: the image data ends before the picture is complete");
      return nullptr;
    }

    void UndoPredictor(uint8_t* row) const {
      const size_t s = samples_;
      if (r_.pg_.bits == 8 && s == 3) {  // RGB: the running sums stay in registers
        uint8_t r = row[0], g = row[1], b = row[2];
        for (size_t i = 3; i < static_cast<size_t>(w_) * 3; i += 3) {
          row[i] = r = static_cast<uint8_t>(r + row[i]);
          row[i + 1] = g = static_cast<uint8_t>(g + row[i + 1]);
          row[i + 2] = b = static_cast<uint8_t>(b + row[i + 2]);
        }
      } else if (r_.pg_.bits == 8) {
        for (size_t i = s; i < static_cast<size_t>(w_) * s; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - s]);
      } else if (r_.pg_.bits == 16 && !r_.f_.bigEndian()) {  // little-endian words: running sums per channel
        uint16_t sums[4] = {0, 0, 0, 0};
        const size_t lanes = std::min<size_t>(s, 4);
        if (s <= 4) {
          for (size_t i = 0; i < static_cast<size_t>(w_) * s; i += s) {
            for (size_t c = 0; c < lanes; ++c) {
              uint8_t* p = row + 2 * (i + c);
              sums[c] = static_cast<uint16_t>(sums[c] + (p[0] | p[1] << 8));
              p[0] = static_cast<uint8_t>(sums[c]);
              p[1] = static_cast<uint8_t>(sums[c] >> 8);
            }
          }
          return;
        }
        for (size_t i = s; i < static_cast<size_t>(w_) * s; ++i) {
          const uint16_t sum = static_cast<uint16_t>((row[2 * i] | row[2 * i + 1] << 8) +
                                                     (row[2 * (i - s)] | row[2 * (i - s) + 1] << 8));
          row[2 * i] = static_cast<uint8_t>(sum);
          row[2 * i + 1] = static_cast<uint8_t>(sum >> 8);
        }
      } else if (r_.pg_.bits == 16) {
        const bool big = r_.f_.bigEndian();
        for (size_t i = s; i < static_cast<size_t>(w_) * s; ++i) {
          uint8_t* p = row + 2 * i;
          const uint8_t* q = row + 2 * (i - s);
          const uint16_t v = static_cast<uint16_t>((big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0])) +
                                                   (big ? (q[0] << 8 | q[1]) : (q[1] << 8 | q[0])));
          p[big ? 0 : 1] = static_cast<uint8_t>(v >> 8);
          p[big ? 1 : 0] = static_cast<uint8_t>(v);
        }
      }
    }

    PageReader& r_;
    const uint8_t* data_;
    size_t length_;
    uint32_t w_;
    size_t rowBytes_;
    size_t samples_;
    size_t pos_ = 0;
    bool ready_ = false;
    void* lzwState_ = nullptr;
    std::unique_ptr<TCcittDecoder> ccitt_;
    std::unique_ptr<TTiffInflater> inflater_;
    TPxScratch<uint8_t> row_;
  };

  // Decodes the JPEG stream of block_ (after the page's tables), or with
  // paramsOnly only its header into header; false with the library's
  // reason on failure.
  bool DecodeJpegBlock(TPxBitmap& block, bool raw, bool paramsOnly, TIOParams& header, std::string& why) {
    TByteView strip(block_.data(), block_.length);
    TByteView tables(jpegTables_.data(), jpegTables_.size());
    bool failed = false;
    TProgressRec sub;
    sub.aborted = &failed;
    sub.message = &why;
    why.clear();
    LoadJpegFromStream(strip, jpegTables_.empty() ? nullptr : &tables, block, raw, paramsOnly, sub, header);
    return !failed;
  }

  // The frame of block_'s JPEG stream must be the block: bw wide and, for
  // the rows the block holds in the page, at least rows and at most bh
  // high (the last strip may keep the full strip height). A frame of any
  // other size is refused before it is decoded, so a strip never makes the
  // decoder allocate or work for more than the strip.
  bool JpegFrameIsTheBlock(uint64_t bw, uint64_t bh, uint64_t rows) {
    TIOParams header;
    TPxBitmap none;
    std::string why;
    if (!DecodeJpegBlock(none, false, true, header, why)) {
      pr_.Fail(why);
      return false;
    }
    const uint64_t fw = static_cast<uint32_t>(header.JpegOriginalWidth);
    const uint64_t fh = static_cast<uint32_t>(header.JpegOriginalHeight);
    if (fw == bw && fh >= rows && fh <= bh) return true;
    const char* kind = pg_.tiled ? "tile" : "strip";
    pr_.Fail(std::string("TIFF: a JPEG ") + kind + " holds a " + std::to_string(fw) + " x " + std::to_string(fh) +
             " image where the " + kind + " is " + std::to_string(bw) + " x " + std::to_string(rows));
    return false;
  }

  // JPEG-compressed strips or tiles: each block is a JPEG stream (with the
  // page's JPEGTables read first) decoded into a scratch buffer and copied
  // into place. With photometric RGB the samples are stored unconverted.
  void JpegBlocks() {
    const bool tiled = pg_.tiled;
    const uint64_t bw = tiled ? static_cast<uint64_t>(pg_.tileWidth) : pg_.width;
    const uint64_t bh = tiled ? static_cast<uint64_t>(pg_.tileLength) : pg_.rowsPerStrip;
    const uint64_t across = (pg_.width + bw - 1) / bw, down = (pg_.height + bh - 1) / bh;
    if (pg_.offsets.size() < across * down) return pr_.Fail("TIFF: the strip table lists fewer strips than the image needs");
    pr_.Begin(static_cast<int32_t>(across * down));
    const bool rgb = pg_.photometric == 2;
    for (uint64_t by = 0; by < down && !pr_.Aborted(); ++by) {
      const uint64_t rows = tiled ? bh : std::min<uint64_t>(bh, pg_.height - by * bh);
      for (uint64_t bx = 0; bx < across && !pr_.Aborted(); ++bx) {
        if (!LoadBlock(by * across + bx, block_) || !JpegFrameIsTheBlock(bw, bh, rows)) return;
        TScratchImageCharge charge;
        TPxBitmap block;
        TIOParams scratch;
        // RGB samples come unconverted where the library takes the stream
        // for YCbCr; a stream it knows to be RGB it converts itself.
        bool raw = rgb;
        std::string why;
        if (!DecodeJpegBlock(block, raw, false, scratch, why) &&
            !(raw && DecodeJpegBlock(block, raw = false, false, scratch, why)))
          return pr_.Fail(why);
        if (block.PixelFormat() != px24bgr) return pr_.Fail("TIFF: a JPEG strip holds no colour image");
        if (raw) {
          for (int32_t y = 0; y < block.Height(); ++y) {
            uint8_t* row = block.RowPointer(y);
            for (int32_t x = 0; x < block.Width(); ++x) std::swap(row[3 * x], row[3 * x + 2]);
          }
        }
        block.CopyRectTo(buffer_, 0, 0, static_cast<int32_t>(bx * bw), static_cast<int32_t>(by * bh),
                         static_cast<int32_t>(bw), static_cast<int32_t>(bh));
        pr_.Step();
      }
    }
  }

  void Tiles() {
    const uint64_t tw = static_cast<uint64_t>(pg_.tileWidth), tl = static_cast<uint64_t>(pg_.tileLength);
    const uint64_t across = (pg_.width + tw - 1) / tw, down = (pg_.height + tl - 1) / tl;
    if (pg_.offsets.size() < across * down) return pr_.Fail("TIFF: the tile table lists fewer tiles than the image needs");
    for (uint64_t ty = 0; ty < down && !pr_.Aborted(); ++ty) {
      for (uint64_t tx = 0; tx < across && !pr_.Aborted(); ++tx) {
        if (!LoadBlock(ty * across + tx, block_)) return;
        const uint32_t x = static_cast<uint32_t>(tx * tw), y = static_cast<uint32_t>(ty * tl);
        const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(tw, pg_.width - x));
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(tl, pg_.height - y));
        DecodeBlock(block_, static_cast<uint32_t>(tw), count, rows, x, y, RowBytes(static_cast<uint32_t>(tw), pg_.samples));
      }
    }
  }

  // Planar 8-bit RGB: strip i of each of the three planes taken together.
  void PlanarStrips() {
    const uint32_t rps = pg_.rowsPerStrip;
    const uint64_t strips = (uint64_t{pg_.height} + rps - 1) / rps;
    if (pg_.offsets.size() < strips * 3) return pr_.Fail("TIFF: the strip table lists fewer strips than the image needs");
    Block planes[3];
    TPxScratch<uint8_t> rgb;
    if (!rgb.Allocate(PxCheckedBytes(pg_.width, 3), pr_, "a row")) return;
    for (uint64_t i = 0; i < strips && !pr_.Aborted(); ++i) {
      const uint32_t y = static_cast<uint32_t>(i * rps);
      const uint32_t n = std::min(rps, pg_.height - y);
      for (int c = 0; c < 3; ++c)
        if (!LoadBlock(i + c * strips, planes[c])) return;
      RowSource r(*this, planes[0], pg_.width, pg_.width, 1, n, inflated_[0]),
          g(*this, planes[1], pg_.width, pg_.width, 1, n, inflated_[1]),
          b(*this, planes[2], pg_.width, pg_.width, 1, n, inflated_[2]);
      if (!r.Ready() || !g.Ready() || !b.Ready()) return;
      for (uint32_t k = 0; k < n && !pr_.Aborted(); ++k) {
        RowSource* src[3] = {&r, &g, &b};
        for (int c = 0; c < 3; ++c) {
          const uint8_t* row = src[c]->Next();
          if (!row) return;
          for (uint32_t x = 0; x < pg_.width; ++x) rgb[3 * x + c] = row[x];
        }
        Put(rgb.data(), pg_.width, 0, y + k);
      }
    }
  }

  TTiffFile& f_;
  Page& pg_;
  TPxBitmap& buffer_;
  TPxMask* mask_;
  TProgressRec& pr_;
  const TTiffRowLayout& L_;
  TTiffLzwDecoder lzw_;
  std::vector<uint8_t> jpegTables_;
  TTiffCharge jpegTablesCharge_;
  TPxScratch<uint32_t> starts_;
  size_t startCount_ = 0;
  int64_t readLeft_ = 0;
  Block block_;
  TPxScratch<uint8_t> inflated_[3];  // whole Deflate blocks (one per plane), kept from block to block
  TPxScratch<uint8_t> alphaRow_;
};

// Reads an integer table of the page (strip or tile offsets or byte
// counts) into a charged array; false when the tag is missing or its
// values do not lie inside the file (or the budget refused, with pr
// failed).
bool ReadTable(const TTiffDir& dir, uint16_t tag, TPxScratch<uint32_t>& out, TProgressRec& pr) {
  out.Release();
  const int64_t n = dir.ArrayLength(tag);
  if (n < 0 || !out.Allocate(n, pr, "the strip table")) return false;
  if (dir.Elements(tag, 0, static_cast<uint32_t>(n), out.data())) return true;
  out.Release();
  return false;
}

// Walks the IFD chain: answers the number of pages and the offset of page
// index (0 when it was not met). A next offset that points to the current
// IFD, past the stream or back to any IFD already seen ends the chain.
// The offsets seen are charged to the decode (a node of the set each).
int32_t WalkChain(TTiffFile& f, uint32_t first, int32_t index, uint32_t& found, TProgressRec& pr) {
  constexpr int64_t kSeenNodeBytes = 64;
  found = 0;
  std::set<uint32_t> seen;
  TTiffCharge seenCharge;
  int32_t pages = 0;
  uint32_t at = first;
  while (at != 0 && at < static_cast<uint64_t>(f.limit()) && seenCharge.Take(kSeenNodeBytes, pr, "the page list") &&
         seen.insert(at).second) {
    if (pages == index) found = at;
    ++pages;
    uint8_t b[4];
    if (!f.ReadAt(at, b, 2)) break;
    const uint64_t next = uint64_t{at} + 2 + 12ull * f.U16(b);
    if (!f.ReadAt(next, b, 4)) break;
    at = f.U32(b);
  }
  return pages;
}

void ReadMetadata(const TTiffDir& d, TIOParams& p) {
  p.TiffDocumentName = d.Ascii(kDocumentName);
  p.TiffImageDescription = d.Ascii(kImageDescription);
  p.TiffPageName = d.Ascii(kPageName);
  p.TiffPageNumber = static_cast<int32_t>(d.Element(kPageNumber, 0, 0));
  p.TiffPageCount = static_cast<int32_t>(d.Element(kPageNumber, 1, 0));
  ReadTiffExifMainTags(d, p);
  std::vector<uint8_t> block;
  if (d.Raw(kIptc, block)) p.IptcInfo.DecodeIptc(block.data(), block.size());
  else p.IptcInfo.ClearIptc();
  if (d.Raw(kAnnotation, block) && !block.empty()) p.ImagingAnnotations.Add(block.data(), block.size());
}

// Hands the page to libtiff and turns it to its orientation like the own
// reader's pages.
void ReadThroughLibtiff(TPxBitmap& buffer, TPxStream& s, int64_t base, int32_t& pageCount, bool noAlpha,
                        bool paramsOnly, bool fillParams, std::unique_ptr<TPxMask>& mask, TProgressRec& pr,
                        TIOParams& p) {
  TTiffLibPage page;
  page.base = base;
  page.index = p.TiffPageIndex;
  page.noAlpha = noAlpha;
  page.paramsOnly = paramsOnly;
  page.fillParams = fillParams;
  TPxMask* alpha = LoadTiffPageWithLibtiff(buffer, s, page, mask, pageCount, pr, p);
  if (!paramsOnly && !pr.Aborted() && p.TiffAutoOrient && p.TiffOrientation != 1)
    OrientTiffPage(buffer, alpha, p.TiffOrientation, pr);
}

// Old-style LZW (the codes written low bit first, from before the TIFF 6
// fix) starts with a zero byte and an odd one; a strip of today's LZW
// starts with the clear code, 0x80 first.
bool IsOldStyleLzw(TTiffFile& f, uint32_t firstStrip) {
  uint8_t b[2];
  return f.ReadAt(firstStrip, b, 2) && b[0] == 0 && (b[1] & 1);
}

}  // namespace

void LoadTiffFromStream(TPxBitmap& buffer, TPxStream& s, int32_t& pageCount, bool allowEmpty, bool noAlpha,
                        bool relativeOffsets, std::unique_ptr<TPxMask>& mask, bool paramsOnly, TProgressRec& pr,
                        TIOParams& p) {
  const int64_t base = relativeOffsets ? s.Position() : 0;
  uint8_t head[8];
  TTiffFile probe(s, base, false);
  if (!probe.ReadAt(0, head, 8)) return pr.Fail("The TIFF file is too short to hold a header");
  if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
    return pr.Fail("Not a TIFF file (the byte-order mark is missing)");
  TTiffFile f(s, base, head[0] == 'M');
  if (f.U16(head + 2) == 43)
    return ReadThroughLibtiff(buffer, s, base, pageCount, noAlpha, paramsOnly, true, mask, pr, p);
  const uint32_t first = f.U32(head + 4);
  if (first == 0) return;

  uint32_t at = 0;
  const int32_t pages = WalkChain(f, first, p.TiffPageIndex, at, pr);
  pageCount = pages;
  if (pr.Aborted()) return;
  if (at == 0) return pr.Fail("TIFF: the file has " + std::to_string(pages) + " pages; page " +
                              std::to_string(p.TiffPageIndex) + " does not exist");
  p.TiffImageCount = pages;
  TTiffDir dir(f);
  if (!dir.Load(at)) return pr.Fail("TIFF: the image directory cannot be read");

  Page pg;
  pg.width = dir.Value(kImageWidth, 0);
  pg.height = dir.Value(kImageLength, 0);
  pg.samples = dir.Value(kSamplesPerPixel, 1);
  pg.bits = dir.Element(kBitsPerSample, 0, dir.Value(kBitsPerSample, 1));
  bool mixedBits = false;
  if (const TTiffEntry* e = dir.Find(kBitsPerSample)) {
    for (uint32_t i = 1; i < std::min<uint32_t>(e->count, 16); ++i)
      mixedBits = mixedBits || dir.Element(kBitsPerSample, i, pg.bits) != pg.bits;
  }
  pg.compression = dir.Value(kCompression, kNone);
  pg.photometric = dir.Value(kPhotometric, 2);
  pg.fillOrder = dir.Value(kFillOrder, 1);
  pg.planar = dir.Value(kPlanarConfig, 1);
  pg.predictor = dir.Value(kPredictor, 1);
  pg.t4 = dir.Value(kT4Options, 0);
  pg.extraSamples = dir.Element(kExtraSamples, 0, 0);
  pg.rowsPerStrip = dir.Value(kRowsPerStrip, pg.height);
  if (pg.rowsPerStrip == 0 || pg.rowsPerStrip > pg.height) pg.rowsPerStrip = std::max<uint32_t>(pg.height, 1);
  pg.tileWidth = dir.Has(kTileWidth) ? int64_t{dir.Value(kTileWidth, 0)} : -1;
  pg.tileLength = dir.Has(kTileLength) ? int64_t{dir.Value(kTileLength, 0)} : -1;
  if (pg.samples == 1 && pg.bits == 1 && pg.compression >= kNone && pg.compression <= kGroup4 &&
      !dir.Has(kPhotometric))
    pg.photometric = 0;  // a bilevel page without the tag: WhiteIsZero

  p.SampleBits = static_cast<int32_t>(pg.bits);
  p.SampleCount = static_cast<int32_t>(pg.samples);
  p.ImageWidth = static_cast<int32_t>(std::min<uint32_t>(pg.width, INT32_MAX));
  p.ImageHeight = static_cast<int32_t>(std::min<uint32_t>(pg.height, INT32_MAX));
  p.TiffCompression = TiffCompressionField(pg.compression, pg.t4);
  if (pg.photometric <= 6) p.TiffPhotometric = static_cast<uint8_t>(pg.photometric);
  else if (pg.photometric == 8) p.TiffPhotometric = 7;
  p.TiffPlanarConfig = static_cast<uint8_t>(pg.planar);
  ReadMetadata(dir, p);
  ReadTiffExifIfd(f, dir.Value(kExifIfd, 0), p);
  ReadTiffMetadataBlocks(f, dir, p, pr);

  // The colour map: 2^bits entries of red, then green, then blue, 16 bits each.
  TTiffRowLayout layout;
  p.ColorMap.clear();
  p.ColorMapCount = 0;
  if (pg.bits <= 16 && dir.ArrayLength(kColorMap) >= (int64_t{3} << pg.bits)) {
    const uint32_t n = uint32_t{1} << pg.bits;
    TPxScratch<uint32_t> cmap;
    if (!cmap.Allocate(3 * int64_t{n}, pr, "the colour map")) return;
    if (dir.Elements(kColorMap, 0, 3 * n, cmap.data())) {
      layout.colorMap.resize(n);
      for (size_t i = 0; i < n; ++i)
        layout.colorMap[i] = MakeRGB(static_cast<uint8_t>(cmap[i] >> 8), static_cast<uint8_t>(cmap[n + i] >> 8),
                                     static_cast<uint8_t>(cmap[2 * n + i] >> 8));
      p.ColorMap = layout.colorMap;
      p.ColorMapCount = static_cast<int32_t>(n);
    }
  }

  const double factor = dir.Value(kResolutionUnit, 2) == 3 ? 2.54 : 1.0;
  const int32_t rx = TiffRationalToInt(dir.Rational(kXResolution) * factor);
  const int32_t ry = TiffRationalToInt(dir.Rational(kYResolution) * factor);
  p.SetResolutionX(rx > 0 ? rx : DefaultResolution());
  p.SetResolutionY(ry > 0 ? ry : DefaultResolution());
  p.ExifResolutionX = dir.Rational(kXResolution);
  p.ExifResolutionY = dir.Rational(kYResolution);
  p.TiffPositionX = TiffRationalToInt(dir.Rational(kXPosition) * factor);
  p.TiffPositionY = TiffRationalToInt(dir.Rational(kYPosition) * factor);

  if ((pg.width == 0 || pg.height == 0) && !allowEmpty) return pr.Fail("TIFF: the page has no width or height");
  const TTiffLzwDecoder lzw = p.TiffLzwDecoder ? p.TiffLzwDecoder : DefaultTiffLzwDecoder;
  if (pg.compression == kLzw && !lzw) return pr.Fail("TIFF: LZW images cannot be read: no LZW decoder is installed");
  if (paramsOnly) return;

  // Old-style JPEG: the page is one JPEG stream at JPEGInterchangeFormat.
  if (pg.compression == kOldJpeg && dir.Value(kJpegProc, 0) < 2 && dir.Has(kJpegInterchange)) {
    const uint64_t at = dir.Value(kJpegInterchange, 0);
    if (at >= static_cast<uint64_t>(f.limit())) return pr.Fail("TIFF: the JPEG stream starts past the end of the file");
    uint64_t length = dir.Value(kJpegInterchangeLength, 0);
    if (length == 0 || length > static_cast<uint64_t>(f.limit()) - at) length = static_cast<uint64_t>(f.limit()) - at;
    TPxScratch<uint8_t> jpeg;
    if (!jpeg.Allocate(static_cast<int64_t>(length), pr, "the JPEG stream")) return;
    if (!f.ReadAt(at, jpeg.data(), jpeg.size())) return pr.Fail("TIFF: the JPEG stream cannot be read");
    TByteView js(jpeg.data(), jpeg.size());
    TIOParams scratch;
    // A stream libjpeg cannot take alone (tables and scans spread over
    // strips) goes to libtiff, which rebuilds it from the other tags.
    TProgressRec own = pr;
    bool failed = false;
    std::string why;
    own.aborted = &failed;
    own.message = &why;
    LoadJpegFromStream(js, nullptr, buffer, false, false, own, scratch);
    if (failed) {
      jpeg.Release();
      return ReadThroughLibtiff(buffer, s, base, pageCount, noAlpha, false, false, mask, pr, p);
    }
    if (!pr.Aborted() && p.TiffAutoOrient && p.TiffOrientation != 1) OrientTiffPage(buffer, nullptr, p.TiffOrientation, pr);
    return;
  }
  if (pg.width == 0 || pg.height == 0) return;
  // Layouts the own reader does not decode go to libtiff; only what
  // libtiff refuses too is refused, with its reason.
  if (pg.compression == kOldJpeg || mixedBits)
    return ReadThroughLibtiff(buffer, s, base, pageCount, noAlpha, false, false, mask, pr, p);

  // What the page needs, refused before anything is allocated.
  TPxImageClaim claim;
  claim.format = "TIFF";
  claim.width = pg.width;
  claim.height = pg.height;
  const bool ccitt = pg.compression >= kHuffman && pg.compression <= kGroup4;
  const std::string layoutRefusal = ChooseTiffRowLayout(static_cast<int>(pg.photometric == 8 ? 7 : pg.photometric),
                                                        static_cast<int>(pg.samples), static_cast<int>(pg.bits), ccitt,
                                                        layout);
  claim.pixelFormat = layout.kind == TTiffRowKind::Bilevel ? px1bit : px24bgr;
  if (const char* name = CompressionName(pg.compression))
    claim.unsupported = std::string("TIFF: ") + name + " compression is not supported";
  else if (TiffCompressionField(pg.compression, 0) == 9)
    claim.unsupported = "TIFF: compression " + std::to_string(pg.compression) + " is not supported";
  else if ((pg.compression == kJpeg || pg.compression == kOldJpeg) && pg.photometric == 5)
    claim.unsupported = "TIFF: JPEG-compressed CMYK is not supported";
  else if (pg.compression == kJpeg || pg.compression == kOldJpeg)
    claim.unsupported = pg.bits == 8 ? std::string() : "TIFF: JPEG compression of " + std::to_string(pg.bits) +
                                                            "-bit samples is not supported";
  else
    claim.unsupported = layoutRefusal;
  if (pg.compression == kJpeg || pg.compression == kOldJpeg) claim.pixelFormat = px24bgr;
  if (claim.unsupported.empty()) {
    if (dir.Element(kSampleFormat, 0, 1) == 2 || dir.Element(kSampleFormat, 0, 1) == 3)
      claim.unsupported = std::string("TIFF: ") + (dir.Element(kSampleFormat, 0, 1) == 3 ? "floating-point" : "signed") +
                          " samples are not supported";
    else if (ccitt && !(pg.bits == 1 && pg.samples == 1))
      claim.unsupported = "TIFF: CCITT compression of more than one bit per pixel is not supported";
    else if (pg.predictor != 1 && (pg.compression == kLzw || IsDeflate(pg.compression)) &&
             (pg.predictor != 2 || (pg.bits != 8 && pg.bits != 16)))
      claim.unsupported = "TIFF: predictor " + std::to_string(pg.predictor) + " with " + std::to_string(pg.bits) +
                          "-bit samples is not supported";
    else if (pg.planar == 2 && pg.samples > 1 && !(layout.kind == TTiffRowKind::Rgb8 && pg.samples == 3))
      claim.unsupported = "TIFF: separate planes are supported only for 8-bit RGB";
  }
  bool handOver = !claim.unsupported.empty();
  layout.bigEndian = f.bigEndian();
  layout.premultiplied = pg.extraSamples == 1;
  layout.extraIsAlpha = pg.extraSamples == 1 || pg.extraSamples == 2;
  layout.grey16Shift = p.ExifSoftware.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
  pg.tiled = pg.tileWidth > 0 || pg.tileLength > 0;
  if (pg.tiled) {
    // Tile geometry that makes no sense stays refused; separate planes are
    // a layout libtiff reads.
    if (pg.tileWidth <= 0 || pg.tileLength <= 0 || pg.tileWidth > 65536 || pg.tileLength > 65536) {
      claim.unsupported = "TIFF: the tile size " + std::to_string(pg.tileWidth) + " x " + std::to_string(pg.tileLength) +
                          " is not valid";
      handOver = false;
    } else if (PaddedTileArea(pg) > 2 * double(pg.width) * pg.height + kTilePaddingPixels) {
      claim.unsupported = "TIFF: tiles of " + std::to_string(pg.tileWidth) + " x " + std::to_string(pg.tileLength) +
                          " are far larger than the " + std::to_string(pg.width) + " x " + std::to_string(pg.height) +
                          " picture";
      handOver = false;
    } else if (pg.planar == 2 && pg.samples > 1) {
      claim.unsupported = "TIFF: tiles with separate planes are not supported";
      handOver = true;
    }
    if (!ReadTable(dir, kTileOffsets, pg.offsets, pr) && !pr.Aborted()) ReadTable(dir, kStripOffsets, pg.offsets, pr);
    if (!pr.Aborted() && !ReadTable(dir, kTileByteCounts, pg.counts, pr) && !pr.Aborted())
      ReadTable(dir, kStripByteCounts, pg.counts, pr);
  } else {
    if (ReadTable(dir, kStripOffsets, pg.offsets, pr) || !pr.Aborted()) ReadTable(dir, kStripByteCounts, pg.counts, pr);
  }
  if (pr.Aborted()) return;
  if (claim.unsupported.empty() && pg.offsets.empty()) claim.unsupported = "TIFF: the page has no image data";
  if (!handOver && pg.compression == kLzw && !pg.offsets.empty() && IsOldStyleLzw(f, pg.offsets[0])) handOver = true;
  if (handOver) {
    pg.offsets.Release();
    pg.counts.Release();
    return ReadThroughLibtiff(buffer, s, base, pageCount, noAlpha, false, false, mask, pr, p);
  }
  claim.bytesPresent = f.limit();
  if (pg.compression == kNone)
    claim.bytesNeeded = static_cast<int64_t>((uint64_t{pg.width} * pg.bits * pg.samples + 7) / 8 * pg.height);
  if (!AllocateChecked(buffer, claim, pr)) return;

  TPxMask* alpha = nullptr;
  // A palette's second sample is alpha only when ExtraSamples says so;
  // unspecified data leaves the page opaque, as libtiff and Pillow show it.
  const bool wantsMask = (pg.samples == 4 && pg.extraSamples == 2) ||
                         (pg.samples == 2 && pg.bits == 8 && layout.extraIsAlpha) ||
                         (pg.samples == 4 && pg.photometric == 2);
  if (!noAlpha && wantsMask && layout.kind != TTiffRowKind::Cmyk8 && pg.compression != kJpeg) {
    // The mask outlives the decode, like the buffer: its charge stays.
    if (!mask) mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(static_cast<int32_t>(pg.width), static_cast<int32_t>(pg.height), 8, pr, "the alpha mask")) return;
    mask->FillMask(255);
    alpha = mask.get();
  }
  {
    PageReader reader(f, pg, buffer, alpha, pr, layout, lzw);
    if (pg.compression != kJpeg || reader.TakeJpegTables(dir)) reader.Run();
  }
  buffer.FlushRows();
  if (!buffer.StorageError().empty()) return pr.Fail(buffer.StorageError());
  if (!pr.Aborted() && p.TiffAutoOrient && p.TiffOrientation != 1)
    OrientTiffPage(buffer, alpha, p.TiffOrientation, pr);
}
