// Writing a single-page little-endian TIFF: preparing the source (bilevel,
// palette or grey through the quantizer, or colour), deciding photometric,
// compression and predictor (written back into the record where the
// caller's choice could not be kept), then the strips, the tags and the IFD.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ioparams.h"
#include "core/lzwslots.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"
#include "formats/tiff/tiffccitt.h"
#include "formats/tiff/tiffcodec.h"
#include "formats/tiff/tiffexif.h"
#include "formats/tiff/tiffdeflate.h"
#include "formats/tiff/tiffmeta.h"
#include "formats/tiff/tiffpackbits.h"
#include "formats/tiff/tiffresolution.h"
#include "formats/tiff/tifftags.h"
#include "processing/colorrow.h"
#include "processing/quantizer.h"
#include "processing/rowhelpers.h"

namespace {

enum Photometric { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kCmyk = 5, kYCbCr = 6, kLab = 7 };
constexpr int64_t kStripBytes = 524288;

// A 1-bit copy of a two-colour image: the darker colour 0, the other 1
// (equal grey levels: the first colour met is 0). False when the image has
// more than two colours.
bool TwoColourBilevel(TPxBitmap& src, TPxBitmap& out) {
  // The first pass collects the colours, the second turns pixels into bits.
  const int32_t w = src.Width(), h = src.Height();
  uint32_t colours[2] = {0, 0};
  int found = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = src.RowPointer(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
      // The checks on found keep the zeros in unused slots from matching black, which would
      // otherwise go uncounted.
      if ((found > 0 && c == colours[0]) || (found > 1 && c == colours[1])) continue;
      // A third colour ends the search before out is allocated, so the caller can still fill out
      // another way.
      if (found == 2) return false;
      colours[found++] = c;
    }
  }
  auto level = [](uint32_t c) {
    // Pure red weighs 53.55, rounded to 54, and pure blue 20.4, rounded to 20, so in a red and
    // blue image blue becomes 0.
    return std::nearbyint((21.0 * (c >> 16) + 71.0 * ((c >> 8) & 255) + 8.0 * (c & 255)) / 100.0);
  };
  const uint32_t dark = found == 2 && level(colours[1]) < level(colours[0]) ? colours[1] : colours[0];
  out.AllocateImage(w, h, px1bit);
  // Ten pixels need 2 bytes; the 6 bits after the last pixel stay 0.
  std::vector<uint8_t> bits(static_cast<size_t>((w + 7) / 8));
  for (int32_t y = 0; y < h; ++y) {
    std::fill(bits.begin(), bits.end(), 0);
    const uint8_t* row = src.RowPointer(y);
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t c = uint32_t{row[3 * x + 2]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
      if (c != dark) bits[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    std::memcpy(out.RowPointer(y), bits.data(), bits.size());
  }
  return true;
}

// What Prepare settles and the row, strip and tag writers then read. The source pointer owns
// nothing: it is either the caller's bitmap or the one held by copy, so a Plan must not outlive
// the caller's bitmap.
struct Plan {
  TPxBitmap* source = nullptr;
  std::unique_ptr<TPxBitmap> copy;
  std::unique_ptr<TPxQuantizer> quantizer;
  std::vector<TColorRec> palette;
  uint32_t compression = 1;  // tag value
  bool twoD = false;
  int photometric = kRgb;
  int predictor = 0;
  int bits = 8;
  int samples = 3;
  TTiffLzwEncoder lzw = nullptr;
  bool ccitt() const { return compression >= 2 && compression <= 4; }
};

// Steps 1 to 8 of the decisions: the source, the quantizer, and what the
// record's choices become.
void Prepare(TPxBitmap& buffer, TIOParams& p, Plan& plan) {
  // The pixel format of the source is settled first, because the quantizer is built from that
  // bitmap and later choices test its format.
  const bool bilevel = p.SampleBits == 1 && p.SampleCount == 1;
  plan.source = &buffer;
  if (!bilevel) {
    if (buffer.PixelFormat() != px24bgr) {
      plan.copy = std::make_unique<TPxBitmap>();
      // Conversion works on a copy, which leaves the caller's bitmap in its own format.
      plan.copy->CopyFrom(buffer);
      plan.copy->ConvertPixelFormat(px24bgr);
    }
  } else if (buffer.PixelFormat() != px1bit) {
    plan.copy = std::make_unique<TPxBitmap>();
    // An image of at most two colours keeps its exact pattern; one with more goes through the
    // general 1-bit conversion.
    if (!TwoColourBilevel(buffer, *plan.copy)) {
      plan.copy->CopyFrom(buffer);
      plan.copy->ConvertPixelFormat(px1bit);
    }
  }
  if (plan.copy) plan.source = plan.copy.get();

  if (p.SampleCount == 1 && ((p.SampleBits >= 2 && p.SampleBits <= 8) || p.SampleBits == 16)) {
    // 4 bits allow 16 colours; 8 and 16 bits both use 256. The bilevel case never gets here, so
    // the source is 24-bit.
    const int32_t colours = p.SampleBits >= 8 ? 256 : 1 << p.SampleBits;
    plan.palette.assign(256, TColorRec{});
    plan.quantizer = std::make_unique<TPxQuantizer>(*plan.source, plan.palette.data(), colours);
    // Of the record's choices only LZW (5), PackBits (8) and Deflate (10) are kept for indexed
    // rows; others, CCITT and JPEG among them, become uncompressed.
    if (p.TiffCompression != 5 && p.TiffCompression != 8 && p.TiffCompression != 10) p.TiffCompression = 0;
    if (plan.quantizer->IsGreyRamp()) {
      // With a grey ramp the indexes themselves serve as grey levels, so no colour map is written.
      p.TiffPhotometric = kBlackIsZero;
    } else {
      p.TiffPhotometric = kPalette;
      // Only grey keeps 16 bits. The palette has 256 entries, and the colour map is later sized
      // from the bit count.
      if (p.SampleBits == 16) p.SampleBits = 8;
    }
  }
  if (p.TiffPhotometric == kPalette && p.SampleCount > 1) p.TiffPhotometric = kRgb;
  // Deep pages with several samples are reduced to 8-bit RGB, so a 16-bit CMYK request also ends
  // as three-sample RGB.
  if (p.SampleBits > 8 && p.SampleCount != 1) {
    p.SampleCount = 3;
    p.SampleBits = 8;
    p.TiffPhotometric = kRgb;
  }
  if ((p.TiffPhotometric == kWhiteIsZero || p.TiffPhotometric == kBlackIsZero) && p.SampleBits == 8 &&
      p.SampleCount == 3)
    p.TiffPhotometric = kRgb;
  if (p.TiffPhotometric == kRgb && p.SampleCount == 1 && p.SampleBits == 1) p.TiffPhotometric = kBlackIsZero;
  if (p.TiffPhotometric == kYCbCr && p.TiffCompression != 7) p.TiffPhotometric = kRgb;

  switch (p.TiffPhotometric) {
    // Both grey kinds are planned as BlackIsZero; WhiteIsZero comes back only in the tag of CCITT
    // pages.
    case kWhiteIsZero: case kBlackIsZero: plan.photometric = kBlackIsZero; break;
    case kPalette: plan.photometric = kPalette; break;
    case kCmyk: plan.photometric = kCmyk; p.SampleCount = 4; break;
    case kLab: plan.photometric = kLab; break;
    default: plan.photometric = kRgb; break;
  }
  // Without a quantizer there are no indexes to write: grey and palette
  // output come only from the branch above.
  if ((plan.photometric == kBlackIsZero || plan.photometric == kPalette) && !plan.quantizer &&
      plan.source->PixelFormat() == px24bgr)
    plan.photometric = kRgb;

  // The record's numbering is turned into Compression tag values, which differ: 8 becomes 32773
  // (PackBits) and 10 becomes 8 (Deflate). Choices 2 and 3 share tag value 3 and are told apart by
  // twoD.
  switch (p.TiffCompression) {
    case 1: plan.compression = 2; break;
    case 2: plan.compression = 3; break;
    case 3: plan.compression = 3; plan.twoD = true; break;
    case 4: plan.compression = 4; break;
    case 5:
      // The record's own encoder goes before the default. If neither exists, the page is written
      // uncompressed and without a predictor.
      plan.lzw = p.TiffLzwEncoder ? p.TiffLzwEncoder : DefaultTiffLzwEncoder;
      plan.compression = plan.lzw ? 5 : 1;
      plan.predictor = plan.lzw ? 2 : 0;
      break;
    case 7: plan.compression = 7; break;
    case 8: plan.compression = 32773; break;
    case 10:
      plan.compression = 8;
      plan.predictor = 2;
      break;
    default: plan.compression = 1; break;
  }
  const bool oneBit = plan.source->PixelFormat() == px1bit;
  // The CCITT codings know only black and white, so a 24-bit source falls back to no compression.
  if (plan.ccitt() && !oneBit) {
    plan.compression = 1;
    plan.twoD = false;
  }
  // JPEG holds the colour picture as YCbCr; a bilevel source stays bilevel
  // and uncompressed.
  if (plan.compression == 7) {
    if (oneBit) {
      plan.compression = 1;
    } else {
      plan.photometric = kYCbCr;
      plan.quantizer.reset();
    }
  }
  // Only grey and palette pages use the record's bit depth; the remaining 24-bit kinds are stored
  // at 8 bits per sample.
  plan.bits = oneBit ? 1 : (plan.photometric == kBlackIsZero || plan.photometric == kPalette) ? p.SampleBits : 8;
  plan.samples = oneBit || plan.photometric == kBlackIsZero || plan.photometric == kPalette ? 1
                 : plan.photometric == kCmyk                                               ? 4
                                                                                           : 3;
  // The predictor differences 8-bit RGB rows, and with Deflate 8-bit grey
  // rows too; palette indexes are not differenced.
  const bool differenced = plan.photometric == kRgb || (plan.compression == 8 && plan.photometric == kBlackIsZero);
  // The predictor survives only where FileRow really differences the row: 8-bit grey keeps it with
  // Deflate and loses it with LZW. The Predictor tag is written from this value, so a mismatch
  // would make readers decode wrong pixels.
  if (!(plan.predictor == 2 && plan.bits == 8 && !oneBit && differenced)) plan.predictor = 0;
  if (plan.ccitt()) {
    // The rows are about to be inverted in place, so a source that is still the caller's bitmap
    // must be copied first. An existing copy is already the source and can be changed directly.
    if (!plan.copy) {
      plan.copy = std::make_unique<TPxBitmap>();
      plan.copy->CopyFrom(buffer);
      plan.source = plan.copy.get();
    }
    const int32_t bytes = (plan.source->Width() + 7) / 8;
    for (int32_t y = 0; y < plan.source->Height(); ++y) {
      uint8_t* row = plan.source->RowPointer(y);
      // CCITT pages are tagged WhiteIsZero, so white must become 0. Whole bytes are flipped, the
      // unused bits at the row end included.
      for (int32_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
  }
}

// Converts source row y into the bytes the file stores.
void FileRow(const Plan& plan, TPxBitmap& src, int32_t y, std::vector<uint8_t>& out, std::vector<uint8_t>& scratch) {
  const int32_t w = src.Width();
  const uint8_t* row = src.RowPointer(y);
  // Bilevel rows are stored as they stand; for CCITT, Prepare has already inverted them.
  if (plan.bits == 1 && plan.samples == 1 && src.PixelFormat() == px1bit) {
    out.assign(row, row + (w + 7) / 8);
    return;
  }
  switch (plan.photometric) {
    case kCmyk:
      out.resize(static_cast<size_t>(w) * 4);
      ColorToCmykRow(row, out.data(), w);
      // The file holds ink amounts, the complement of what the colour conversion works with;
      // ConvertTiffRow undoes the same inversion when reading.
      for (auto& b : out) b = static_cast<uint8_t>(255 - b);
      return;
    case kLab:
      out.resize(static_cast<size_t>(w) * 3);
      ConvertColorRowProc()(row, csColor, out.data(), w, csLab);
      return;
    case kBlackIsZero:
    case kPalette: {
      scratch.resize(static_cast<size_t>(w));
      // The quantizer gives one byte per pixel, an index, which the branches below store at the
      // page's bit depth.
      plan.quantizer->MapRow(row, w, scratch.data());
      if (plan.bits == 8) {
        out = scratch;
        // Working from the end keeps the left neighbour unchanged until it has been used: 10, 12,
        // 15 becomes 10, 2, 3. Going forward would subtract differences instead of levels.
        if (plan.predictor == 2)
          for (size_t i = out.size(); i-- > 1;) out[i] = static_cast<uint8_t>(out[i] - out[i - 1]);
      } else if (plan.bits == 16) {
        out.assign(static_cast<size_t>(w) * 2, 0);
        for (int32_t x = 0; x < w; ++x) out[2 * x + 1] = scratch[x];  // index x 256, little-endian
      } else {
        // Indexes are packed without gaps, high bit first, and each row starts on a new byte: five
        // pixels at 4 bits take 20 bits, so 3 bytes.
        out.assign(static_cast<size_t>((int64_t{w} * plan.bits + 7) / 8), 0);
        for (int32_t x = 0; x < w; ++x) {
          const int64_t bit = int64_t{x} * plan.bits;
          // The mask keeps an index from spilling into its neighbour's bits.
          const uint32_t v = scratch[x] & ((1u << plan.bits) - 1);
          for (int k = 0; k < plan.bits; ++k)
            if ((v >> (plan.bits - 1 - k)) & 1) out[(bit + k) >> 3] |= static_cast<uint8_t>(0x80 >> ((bit + k) & 7));
        }
      }
      return;
    }
    default:
      out.resize(static_cast<size_t>(w) * 3);
      for (int32_t x = 0; x < w; ++x) {
        // The bitmap holds blue first, TIFF red first.
        out[3 * x] = row[3 * x + 2];
        out[3 * x + 1] = row[3 * x + 1];
        out[3 * x + 2] = row[3 * x];
      }
      // Each byte is differenced with the same colour of the pixel to its left, three bytes back,
      // so the first pixel stays whole. Results wrap at 256: 5 after 250 is stored as 11.
      if (plan.predictor == 2)
        for (size_t i = out.size(); i-- > 3;) out[i] = static_cast<uint8_t>(out[i] - out[i - 3]);
      return;
  }
}

// A JPEG page: one strip holding a complete JPEG stream of the picture.
bool WriteJpegStrip(TPxStream& s, const Plan& plan, TTiffTagList& tags, TProgressRec& pr, int64_t start, int quality) {
  const int64_t at = s.Position();
  // A fresh record passes on only the quality, so no other setting of the page reaches the JPEG
  // writer.
  TIOParams jpeg;
  jpeg.JpegQuality = quality;
  try {
    SaveJpegToStream(s, *plan.source, jpeg, pr);
  } catch (const EPxJpegException& e) {
    // The codec's exception is reported through pr, like the other failures here, and does not
    // leave the function.
    pr.Fail(std::string("TIFF: the JPEG strip cannot be written: ") + e.what());
  }
  if (pr.Aborted()) return false;
  // The single strip covers the full height, and its length is simply how far the stream has
  // moved.
  tags.Long(278, static_cast<uint32_t>(plan.source->Height()));
  tags.Long(273, static_cast<uint32_t>(at - start));
  tags.Long(279, static_cast<uint32_t>(s.Position() - at));
  return true;
}

// Writes the strips; answers false after a failure.
bool WriteStrips(TPxStream& s, const Plan& plan, TTiffTagList& tags, TProgressRec& pr, int64_t start) {
  TPxBitmap& src = *plan.source;
  const int32_t h = src.Height();
  // The division rounds down, so full strips tend to hold somewhat more than kStripBytes of source
  // data. With 1003 rows and a RowLength of 3000 it gives 5; 1003 / 5 is 200 rows per strip, and
  // the 3 rows left over form a sixth.
  const int64_t strips = std::max<int64_t>(1, int64_t{h} * src.RowLength() / kStripBytes);
  const int32_t rowsPerStrip = static_cast<int32_t>(h / strips);
  std::vector<uint32_t> offsets, counts;
  std::vector<uint8_t> row, scratch, coded;
  std::unique_ptr<TCcittEncoder> fax;
  std::unique_ptr<TTiffDeflater> deflate;
  if (plan.compression == 8) {
    deflate = std::make_unique<TTiffDeflater>();
    if (!deflate->Ready()) {
      pr.Fail("TIFF: the Deflate encoder cannot start");
      return false;
    }
  }
  if (plan.ccitt()) {
    const TCcittMode mode = plan.compression == 2 ? TCcittMode::ModifiedHuffman
                            : plan.compression == 4 ? TCcittMode::Group4
                            : plan.twoD           ? TCcittMode::Group3TwoD
                                                  : TCcittMode::Group3;
    fax = std::make_unique<TCcittEncoder>(src.Width(), mode);
  }
  TRowAccessScope readOnly(src, pxRowRead);
  pr.Begin(h);
  // The LZW encoder keeps its state here between rows; a call with a null row closes the strip.
  void* lzwState = nullptr;
  auto flush = [&] {
    // LZW writes straight to the stream, so coded stays empty for it and there is nothing to
    // flush.
    if (coded.empty()) return true;
    const bool ok = CheckedWrite(pr, s, coded.data(), coded.size());
    coded.clear();
    return ok;
  };
  int64_t stripStart = s.Position();
  for (int32_t y = 0; y < h; ++y) {
    FileRow(plan, src, y, row, scratch);
    switch (plan.compression) {
      case 1: coded.insert(coded.end(), row.begin(), row.end()); break;
      case 5: plan.lzw(row.data(), static_cast<int32_t>(row.size()), &s, &lzwState); break;
      case 8: deflate->AddRow(row.data(), row.size(), coded); break;
      case 32773: EncodeRowPackBits(row.data(), static_cast<int32_t>(row.size()), coded); break;
      default: fax->EncodeRow(row.data(), coded); break;
    }
    // The last strip ends with the image, even when it has fewer rows.
    const bool stripEnds = (y + 1) % rowsPerStrip == 0 || y + 1 == h;
    // Writing out at 64 KB keeps a large strip from piling up in memory.
    if (coded.size() >= (1u << 16) || stripEnds) {
      if (!flush()) return false;
    }
    if (stripEnds) {
      if (plan.compression == 5) plan.lzw(nullptr, 0, &s, &lzwState);
      // The fax and Deflate encoders may still hold data, which they append to coded now. The
      // second flush has to come before the position is read, or the byte count would miss that
      // tail.
      if (fax) fax->FinishStrip(coded);
      if (deflate) deflate->FinishStrip(coded);
      if (!flush()) return false;
      const int64_t end = s.Position();
      // Offsets count from the start of the TIFF, not of the stream, and the next strip begins
      // exactly where this one ends.
      offsets.push_back(static_cast<uint32_t>(stripStart - start));
      counts.push_back(static_cast<uint32_t>(end - stripStart));
      stripStart = end;
    }
    pr.Step();
    if (pr.Aborted()) {
      // If the user stops in mid-strip, an open LZW state still gets its closing call.
      if (lzwState) plan.lzw(nullptr, 0, &s, &lzwState);
      return false;
    }
  }
  tags.Long(278, static_cast<uint32_t>(rowsPerStrip));
  // Both lists have one value per strip, in the same order. They can be added after the pixel data
  // because the directory is written last.
  tags.Longs(273, offsets);
  tags.Longs(279, counts);
  return !pr.Aborted();
}

}  // namespace

// Answers 1 when the file is complete and 0 after a failure. A null buffer is allowed and gives a
// file with the descriptive tags but no image tags or strips. Prepare may change p, so later code
// must read the settled values and not the caller's first choices.
int32_t SaveTiffToStream(TPxStream& s, TPxBitmap* buffer, TProgressRec& pr, TIOParams& p) {
  if (buffer && (buffer->Width() <= 0 || buffer->Height() <= 0 ||
                 (buffer->PixelFormat() != px1bit && buffer->PixelFormat() != px24bgr))) {
    pr.Fail("There is no 24-bit or 1-bit image to save as TIFF");
    return 0;
  }
  Plan plan;
  if (buffer) Prepare(*buffer, p, plan);
  // The TIFF may begin anywhere in the stream; offsets stored in it are relative to this position.
  const int64_t start = s.Position();
  const uint8_t placeholder[8] = {0};
  // The header needs the directory's offset, which is known only at the end, so its 8 bytes are
  // reserved now.
  if (!CheckedWrite(pr, s, placeholder, 8)) return 0;
  TTiffTagList tags(s, start, pr);
  const int32_t width = buffer ? plan.source->Width() : 0, height = buffer ? plan.source->Height() : 0;
  if (WriteTiffExifTree(tags, s, start, pr, p, width, height)) {
    // The page's own description and resolution where the block has none.
    if (!tags.Has(270)) tags.Ascii(270, p.TiffImageDescription);
    tags.Rationals(282, {static_cast<uint32_t>(std::max(p.ResolutionX, 1)), 1});
    tags.Rationals(283, {static_cast<uint32_t>(std::max(p.ResolutionY, 1)), 1});
    tags.Short(296, 2);
  } else if (p.ExifPresent) {
    // The second list shares the stream and start with the first. Their longer values can follow
    // one another because each entry records its own offset.
    TTiffTagList exif(s, start, pr);
    WriteTiffExifBlock(tags, exif, p);
  } else {
    tags.Ascii(270, p.TiffImageDescription);
    PutTiffResolution(tags, p);
    // The EXIF block carries the orientation itself.
    if (p.TiffOrientation >= 2 && p.TiffOrientation <= 8) tags.Short(274, static_cast<uint32_t>(p.TiffOrientation));
  }
  if (buffer) {
    TPxBitmap& src = *plan.source;
    const bool oneBit = src.PixelFormat() == px1bit;
    tags.Long(256, static_cast<uint32_t>(src.Width()));
    tags.Long(257, static_cast<uint32_t>(src.Height()));
    // BitsPerSample has one value per sample: 8, 8, 8 for RGB.
    tags.Shorts(258, std::vector<uint32_t>(static_cast<size_t>(plan.samples), static_cast<uint32_t>(plan.bits)));
    tags.Short(259, plan.compression);
    // CCITT rows were inverted in Prepare and so are WhiteIsZero; other 1-bit rows are
    // BlackIsZero. The internal kLab is 7, while the tag value for CIELab is 8.
    tags.Short(262, oneBit ? (plan.ccitt() ? kWhiteIsZero : kBlackIsZero) : plan.photometric == kLab ? 8 : plan.photometric);
    tags.Ascii(269, p.TiffDocumentName);
    if (plan.ccitt()) {
      // Bits run from high to low (FillOrder 1), samples are contiguous, and CleanFaxData 0 says
      // there are no damaged rows.
      tags.Short(266, 1);
      tags.Short(284, 1);
      tags.Short(327, 0);
    }
    if (plan.compression == 7 ? !WriteJpegStrip(s, plan, tags, pr, start, p.TiffJpegQuality)
                              : !WriteStrips(s, plan, tags, pr, start))
      return 0;
    tags.Short(277, static_cast<uint32_t>(plan.samples));
    // Readers add the differences up again only when this tag is present.
    if (plan.predictor == 2) tags.Short(317, 2);
    tags.Ascii(285, p.TiffPageName);
    if (p.TiffPositionX != 0) tags.Rationals(286, {static_cast<uint32_t>(std::max(p.TiffPositionX, 0)), 1});
    if (p.TiffPositionY != 0) tags.Rationals(287, {static_cast<uint32_t>(std::max(p.TiffPositionY, 0)), 1});
    // The fax options are tags of their own compressions; other readers warn about them elsewhere.
    if (plan.compression == 3) tags.Long(292, plan.twoD ? 1 : 0);
    if (plan.compression == 4) tags.Long(293, 0);
    tags.Shorts(297, {static_cast<uint32_t>(p.TiffPageNumber), static_cast<uint32_t>(p.TiffPageCount)});
    tags.Long(254, 0);
    std::vector<uint8_t> iptc = p.IptcInfo.BlockToWrite(false);
    if (!iptc.empty()) {
      // The tag is written as LONGs, so the block is padded with zeros to a multiple of 4: 10
      // bytes become 12, with a count of 3.
      iptc.resize((iptc.size() + 3) / 4 * 4, 0);
      tags.Raw(33723, 4, static_cast<uint32_t>(iptc.size() / 4), iptc);
    }
    // These flags tell the profile writer what kind of page it has; for CMYK and Lab pages from a
    // 24-bit source both are false.
    const bool grey = oneBit || plan.photometric == kBlackIsZero || plan.photometric == kWhiteIsZero;
    const bool colour = !oneBit && (plan.photometric == kRgb || plan.photometric == kPalette || plan.photometric == kYCbCr);
    WriteTiffXmpAndIcc(tags, p, grey, colour);
    if (p.ImagingAnnotations.Count() > 0) {
      const std::vector<uint8_t>& block = p.ImagingAnnotations.Item(0);
      tags.Raw(32932, 1, static_cast<uint32_t>(block.size()), block);
    }
    if (plan.photometric == kPalette && !oneBit) {
      const size_t n = size_t{1} << plan.bits;
      // ColorMap lists the reds, then the greens, then the blues. At 4 bits n is 16, so the map
      // has 48 values and colour 3 is at 3, 19 and 35.
      std::vector<uint32_t> map(3 * n, 0);
      for (size_t i = 0; i < n && i < plan.palette.size(); ++i) {
        // ColorMap values are 16-bit, so a level of 255 is stored as 65280.
        map[i] = plan.palette[i].r * 256u;
        map[n + i] = plan.palette[i].g * 256u;
        map[2 * n + i] = plan.palette[i].b * 256u;
      }
      tags.Shorts(320, map);
    }
  }
  if (pr.Aborted()) return 0;
  // No tag can be added after this point, since the entries are sorted and written here.
  const uint32_t ifd = tags.WriteIfd();
  if (pr.Aborted()) return 0;
  const int64_t end = s.Position();
  // The mark for little-endian order, the number 42, and the directory offset with its low byte
  // first: 0x1234 is stored as 34 12 00 00.
  const uint8_t head[8] = {'I', 'I', 42, 0, static_cast<uint8_t>(ifd), static_cast<uint8_t>(ifd >> 8),
                           static_cast<uint8_t>(ifd >> 16), static_cast<uint8_t>(ifd >> 24)};
  s.Seek(start, soBeginning);
  CheckedWrite(pr, s, head, 8);
  // The position returns to the end of the TIFF, so the caller can go on writing behind it.
  s.Seek(end, soBeginning);
  return 1;
}
