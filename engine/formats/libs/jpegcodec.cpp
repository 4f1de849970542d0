#include "formats/libs/jpegcodec.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/writeresolution.h"
#include "formats/libs/jpegstream.h"
#include "formats/libs/librarymemory.h"
#include "processing/rowhelpers.h"

namespace {

constexpr int kStartOffsets = 100;  // where the start-of-image marker may lie
constexpr int kStrayBytes = 64;     // stray bytes tolerated between it and the next marker

// A marker that can follow the start of image: APPn, COM, DQT, DHT, DRI,
// DAC or a start of frame.
bool OpensASegment(uint8_t code) {
  return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDB || code == 0xDD ||
         (code >= 0xC0 && code <= 0xCF);
}

// True when the start-of-image marker at i is followed by a marker: at once
// (any code), or after a few stray bytes, which libjpeg skips with a
// warning (then only a segment marker counts, so that random data after
// the bytes FF D8 does not pass).
bool MarkerFollows(const uint8_t* head, size_t got, size_t i) {
  size_t at = i + 2;
  if (at < got && head[at] == 0xFF) return true;
  for (const size_t end = std::min(got, at + kStrayBytes + 2); at + 1 < end; ++at)
    if (head[at] == 0xFF && OpensASegment(head[at + 1])) return true;
  return false;
}

}  // namespace

int64_t LocateJpegStart(TPxStream& stream) {
  const int64_t start = stream.Position();
  uint8_t head[kStartOffsets + kStrayBytes + 4];
  size_t got = stream.Read(head, sizeof head);
  stream.SetPosition(start);
  for (size_t i = 0; i + 3 <= got && i < kStartOffsets; ++i) {
    if (head[i] == 0xFF && head[i + 1] == 0xD8 && MarkerFollows(head, got, i)) return start + static_cast<int64_t>(i);
  }
  return -1;
}

namespace {

// Runs f; answers false when libjpeg raised a fatal error inside it. Only
// library calls and plain values may be active in f when the library can
// fail, since the jump back skips destructors.
template <class F>
bool Guarded(TPxJpegErrorMgr& err, F&& f) {
  if (setjmp(err.jump)) return false;
  f();
  return true;
}

// The most scans a file may have. Every scan costs a pass over all blocks
// of its components however few bytes it has (a run of empty blocks takes
// a few bits), so a small file can repeat scans thousands of times.
// libjpeg's own progressive scripts write 6 (grey) or 10 (colour) scans,
// hand-written and optimised scripts a few dozen; 100 leaves them room and
// is the low end of the -maxscans values libjpeg-turbo's tools suggest.
// With the coefficient buffers held to the decode budget, 100 passes over
// the largest picture a small file may claim take seconds, not minutes.
constexpr int kMaxScans = 100;

// Counts the scans as libjpeg takes them in and stops the decode above
// kMaxScans, or when the operation was cancelled. libjpeg calls it once
// per row of blocks while it reads a multi-scan file and once per output
// row otherwise.
struct ScanMonitor {
  jpeg_progress_mgr pub{};  // first: libjpeg sees only this part
  TProgressRec* progress = nullptr;
  bool tooManyScans = false;
  bool cancelled = false;
};

void MonitorScans(j_common_ptr common) {
  auto& m = *reinterpret_cast<ScanMonitor*>(common->progress);
  const auto cinfo = reinterpret_cast<j_decompress_ptr>(common);
  if (cinfo->input_scan_number > kMaxScans) {
    m.tooManyScans = true;
    (*common->err->error_exit)(common);
  }
  if (m.progress && m.progress->Aborted()) {
    m.cancelled = true;
    (*common->err->error_exit)(common);
  }
}

// libjpeg's own allocations for one decode beyond the image buffer: the
// coefficients of the whole image when the file has more than one scan (64
// coefficients of 2 bytes per block, with the blocks of each component
// rounded up to whole MCUs), generous row buffers (64 sample rows of every
// component), the markers saved so far and a fixed part for the tables.
int64_t LibraryBytes(const jpeg_decompress_struct& ci, bool multiScan) {
  constexpr int64_t kFixed = int64_t{1} << 20;
  constexpr int64_t kRows = 64;
  int64_t total = kFixed;
  for (int i = 0; i < ci.num_components; ++i) {
    const jpeg_component_info& c = ci.comp_info[i];
    const int64_t across = c.width_in_blocks, down = c.height_in_blocks;
    total += across * DCTSIZE * kRows;
    if (multiScan) {
      const int64_t h = std::max(1, c.h_samp_factor), v = std::max(1, c.v_samp_factor);
      total += (across + h - 1) / h * h * ((down + v - 1) / v * v) * static_cast<int64_t>(sizeof(JBLOCK));
    }
  }
  for (jpeg_saved_marker_ptr m = ci.marker_list; m; m = m->next)
    total += static_cast<int64_t>(m->data_length) + static_cast<int64_t>(sizeof *m);
  return total;
}

// The fewest bytes the entropy-coded data of a complete image can take:
// with Huffman coding every block of the first component costs at least
// one bit (its DC code). Arithmetic coding has no such bound.
int64_t FewestDataBytes(const jpeg_decompress_struct& ci) {
  if (ci.arith_code || ci.num_components < 1) return 0;
  const jpeg_component_info& c = ci.comp_info[0];
  return (int64_t{c.width_in_blocks} * c.height_in_blocks + 7) / 8;
}

// Why a load that succeeded is not the whole picture the file promises,
// or empty when libjpeg had nothing to patch up. ended: the source manager
// had to supply the end-of-image marker; missingData: it did so while the
// picture still needed data (a multi-scan file, whose scans are all read
// before the first row, or a scan cut short).
std::string PatchedUpReason(const TPxJpegErrorMgr& err, bool ended, bool missingData) {
  if (ended && missingData)
    return "The JPEG data ends early; the part of the picture it does not reach is filled in (grey or blurred)";
  if (err.firstDamage != 0) {
    const std::string text = err.damageText[0] ? err.damageText : JpegMessageText(err.pub, err.firstDamage);
    return "The JPEG data is damaged and was patched up (" + text + ")";
  }
  if (ended) return "The JPEG data ends without its end-of-image marker";
  return {};
}

struct Decompress {
  jpeg_decompress_struct cinfo{};
  TPxJpegErrorMgr err;
  TPxJpegSource source;
  ScanMonitor monitor;
  std::vector<uint8_t> cmyk;  // one CMYK row
  bool created = false;
  ~Decompress() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct Compress {
  jpeg_compress_struct cinfo{};
  TPxJpegErrorMgr err;
  TPxJpegDestination dest;
  std::vector<uint8_t> cmyk;
  bool created = false;
  ~Compress() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int32_t width) {
  for (int32_t x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
  }
}

void BgrToCmyk(const uint8_t* bgr, uint8_t* cmyk, int32_t width) {
  for (int32_t x = 0; x < width; ++x, bgr += 3, cmyk += 4) {
    unsigned k = std::max({bgr[0], bgr[1], bgr[2]});
    if (k == 0) k = 1;
    cmyk[0] = static_cast<uint8_t>(bgr[2] * 255u / k);
    cmyk[1] = static_cast<uint8_t>(bgr[1] * 255u / k);
    cmyk[2] = static_cast<uint8_t>(bgr[0] * 255u / k);
    cmyk[3] = static_cast<uint8_t>(k);
  }
}

J_DCT_METHOD DctMethod(uint8_t code, J_DCT_METHOD fallback) {
  switch (code) {
    case 0: return JDCT_ISLOW;
    case 1: return JDCT_IFAST;
    case 2: return JDCT_FLOAT;
    default: return fallback;
  }
}

int ScaleDenominator(const TIOParams& p, JDIMENSION width, JDIMENSION height, int32_t wantW, int32_t wantH) {
  switch (p.JpegLoadScale) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4: return 8;
    case 0:
      if (wantW <= 0 || wantH <= 0) return 1;
      for (int d : {8, 4, 2}) {
        if (static_cast<int64_t>(width / d) >= wantW && static_cast<int64_t>(height / d) >= wantH) return d;
      }
      return 1;
    default: return 1;
  }
}

void CollectMarkers(const jpeg_decompress_struct& ci, TIOParams& params) {
  params.JpegMarkers.Clear();
  for (jpeg_saved_marker_ptr m = ci.marker_list; m; m = m->next) {
    // The JFIF header, wherever it stands: the writer makes its own.
    if (m->marker == JPEG_APP0 && m->data_length >= 5 && std::memcmp(m->data, "JFIF", 5) == 0) continue;
    params.JpegMarkers.Append(static_cast<uint8_t>(m->marker), m->data, m->data_length);
  }
}

bool IsMarkerToWrite(uint8_t code) {
  return (code >= JPEG_APP0 && code <= JPEG_APP0 + 15 && code != JPEG_APP0 + 14) || code == JPEG_COM;
}

}  // namespace

void LoadJpegFromStream(TPxStream& stream, TPxStream* tables, TPxBitmap& buffer, bool rawYCbCr, bool paramsOnly,
                        TProgressRec& pr, TIOParams& params) {
  params.JpegWarningCount = 0;
  params.JpegWarningCode = 0;
  const int64_t start = LocateJpegStart(stream);
  if (start < 0) return pr.Fail("No JPEG data: the start-of-image marker is not within the first 100 bytes");
  stream.SetPosition(start);
  const int64_t bytesPresent = std::max<int64_t>(0, stream.Size() - start);

  // Declared before the library object, so that it is given back only
  // after the library has freed what it stands for.
  TPxLibraryMemory libraryMemory;
  auto d = std::make_unique<Decompress>();
  jpeg_decompress_struct& ci = d->cinfo;
  ci.err = InstallJpegErrorMgr(d->err, &pr);
  std::string failure;  // our own reason, when not the library's
  bool ok = Guarded(d->err, [&] { jpeg_create_decompress(&ci); });
  d->created = ok;

  // The requested size for automatic scaling, before the header replaces it.
  const int32_t wantW = params.ImageWidth, wantH = params.ImageHeight;
  if (ok) {
    d->monitor.pub.progress_monitor = MonitorScans;
    d->monitor.progress = &pr;
    ci.progress = &d->monitor.pub;
    ok = Guarded(d->err, [&] {
      if (tables && tables != &stream) {
        AttachJpegSource(&ci, d->source, *tables);
        jpeg_read_header(&ci, FALSE);
      }
      AttachJpegSource(&ci, d->source, stream);
      jpeg_save_markers(&ci, JPEG_COM, 0xFFFF);
      for (int n = 0; n < 16; ++n) jpeg_save_markers(&ci, JPEG_APP0 + n, 0xFFFF);
      jpeg_read_header(&ci, TRUE);
    });
  }
  if (ok && d->source.empty) {
    ok = false;
    failure = "The JPEG file is empty";
  }
  // The header ends with the first scan's header. With nothing after it the
  // whole picture would be made up by the library: nothing vouches for it.
  if (ok && !paramsOnly && !JpegSourceHasMoreData(d->source)) {
    ok = false;
    failure = "The JPEG file holds no picture data: it ends after its headers";
  }

  int32_t rowsRead = 0;
  bool multiScan = false;  // all scans are read before the first row
  if (ok) {
    ok = Guarded(d->err, [&] { multiScan = jpeg_has_multiple_scans(&ci); });
  }
  if (ok) {
    params.SampleBits = 8;
    switch (ci.jpeg_color_space) {
      case JCS_RGB: params.JpegColorSpace = 0; params.SampleCount = 3; ci.out_color_space = JCS_EXT_BGR; break;
      case JCS_GRAYSCALE: params.JpegColorSpace = 1; params.SampleCount = 1; ci.out_color_space = JCS_EXT_BGR; break;
      case JCS_YCbCr: params.JpegColorSpace = 2; params.SampleCount = 3; ci.out_color_space = JCS_EXT_BGR; break;
      case JCS_CMYK: params.JpegColorSpace = 3; params.SampleCount = 4; ci.out_color_space = JCS_CMYK; break;
      case JCS_YCCK: params.JpegColorSpace = 4; params.SampleCount = 4; ci.out_color_space = JCS_CMYK; break;
      default: break;
    }
    if (rawYCbCr) ci.out_color_space = JCS_YCbCr;
    ci.dct_method = DctMethod(params.JpegDctMethod, ci.dct_method);
    // Unit 0 gives only the pixel aspect ratio (1:1 from most encoders), no
    // resolution: 0 here, for the EXIF block or the default to fill in.
    // Dots per centimetre are converted, truncated. Unknown units leave
    // the resolution as it was.
    if (ci.density_unit <= 2) {
      const double perInch = ci.density_unit == 1 ? 1.0 : ci.density_unit == 2 ? 2.54 : 0.0;
      params.SetResolutionX(static_cast<int32_t>(ci.X_density * perInch));
      params.SetResolutionY(static_cast<int32_t>(ci.Y_density * perInch));
    }
    params.ColorMap.clear();
    params.ColorMapCount = 0;
    params.JpegProgressive = ci.progressive_mode != 0;
    params.JpegOriginalWidth = static_cast<int32_t>(ci.image_width);
    params.JpegOriginalHeight = static_cast<int32_t>(ci.image_height);
    ci.scale_num = 1;
    ci.scale_denom = static_cast<unsigned>(ScaleDenominator(params, ci.image_width, ci.image_height, wantW, wantH));
    params.JpegScaleUsed = static_cast<int32_t>(ci.scale_denom);
    ok = Guarded(d->err, [&] { jpeg_calc_output_dimensions(&ci); });
  }
  const bool cmyk = ok && ci.out_color_space == JCS_CMYK;
  if (ok && ci.output_components != (cmyk ? 4 : 3)) {
    ok = false;
    failure = "JPEG files with this colour space are not supported";
  }
  // The size is checked before the library allocates anything for the image.
  TPxImageClaim claim;
  claim.format = "JPEG";
  claim.width = ci.output_width;
  claim.height = ci.output_height;
  claim.pixelFormat = px24bgr;
  claim.bytesPresent = bytesPresent;
  claim.bytesNeeded = ok ? FewestDataBytes(ci) : 0;
  if (ok && !paramsOnly) failure = CheckImageClaim(claim);
  if (!failure.empty()) ok = false;
  if (ok) {
    params.ImageWidth = static_cast<int32_t>(ci.output_width);
    params.ImageHeight = static_cast<int32_t>(ci.output_height);
  }

  // What libjpeg will allocate is held from the decode budget, and libjpeg
  // may take no more: a file whose coefficient buffers its data cannot
  // justify is refused before they exist.
  bool budgetRefused = false;
  if (ok && !paramsOnly) {
    const int64_t library = LibraryBytes(ci, multiScan);
    budgetRefused = !libraryMemory.Take(library, bytesPresent, pr, "the JPEG decoder's coefficient and row buffers");
    ok = !budgetRefused;
    if (ok) ci.mem->max_memory_to_use = static_cast<long>(std::min<int64_t>(library, LONG_MAX));
  }

  bool endedBeforeFinish = false;
  if (ok && !paramsOnly) {
    ok = Guarded(d->err, [&] { jpeg_start_decompress(&ci); });
    if (ok) {
      const int32_t w = static_cast<int32_t>(ci.output_width), h = static_cast<int32_t>(ci.output_height);
      params.ImageWidth = w;
      params.ImageHeight = h;
      if (!AllocateChecked(buffer, claim, pr)) {
        CollectMarkers(ci, params);
        return;
      }
      if (cmyk) d->cmyk.resize(static_cast<size_t>(w) * 4);
      pr.Begin(h);
      TRowAccessScope writeOnly(buffer, pxRowWrite);
      uint8_t* cmykRow = d->cmyk.data();
      ok = Guarded(d->err, [&] {
        while (ci.output_scanline < ci.output_height && !pr.Aborted()) {
          uint8_t* row = buffer.RowPointer(static_cast<int32_t>(ci.output_scanline));
          JSAMPROW target = cmyk ? cmykRow : row;
          if (jpeg_read_scanlines(&ci, &target, 1) != 1) break;
          if (cmyk) CmykToBgr(cmykRow, row, w);
          ++rowsRead;
          pr.Step();
        }
      });
      if (ok && rowsRead < h && !pr.Aborted()) {
        ok = false;
        failure = "The JPEG data ends before the image is complete";
      }
    }
    endedBeforeFinish = d->source.ended;
  }
  if (!ok && d->monitor.tooManyScans) {
    failure = "The JPEG file has more than " + std::to_string(kMaxScans) +
              " scans; it is refused at scan " + std::to_string(ci.input_scan_number);
  }

  CollectMarkers(ci, params);
  if (d->created && ok && !paramsOnly && !pr.Aborted()) {
    d->err.progress = nullptr;  // a complaint about the file's tail does not undo the image
    Guarded(d->err, [&] { jpeg_finish_decompress(&ci); });
  }
  if (d->err.warnings > 0) {
    params.JpegWarningCount = d->err.warnings;
    params.JpegWarningCode = d->err.lastWarning;
  }
  if (!ok) {
    // A refusal of the budget has already said why; a cancelled load
    // needs no reason.
    if (budgetRefused || d->monitor.cancelled) return;
    return pr.Fail(!failure.empty() ? failure : std::string("The JPEG file cannot be read: ") + d->err.text);
  }
  // A picture the library had to patch up is delivered, marked as such.
  if (!paramsOnly && !pr.Aborted()) {
    // A single-scan file decodes a row of blocks at a time: data that ran
    // out before the last one was needed.
    const int64_t lastBlockRow = int64_t{ci.output_height} - int64_t{ci.max_v_samp_factor} * ci.min_DCT_scaled_size;
    const bool missingData = endedBeforeFinish && (d->err.firstDamage != 0 || multiScan ||
                                                   int64_t{d->source.rowAtEnd} < lastBlockRow);
    const std::string why = PatchedUpReason(d->err, d->source.ended, missingData);
    if (!why.empty()) pr.Warn(why);
  }
}

void SaveJpegToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& pr) {
  std::unique_ptr<TPxBitmap> wide;
  TPxBitmap* src = &buffer;
  if (buffer.PixelFormat() == px1bit) {
    wide = std::make_unique<TPxBitmap>();
    wide->CopyFrom(buffer);
    wide->ConvertPixelFormat(px24bgr);
    src = wide.get();
  }
  const int32_t w = src->Width(), h = src->Height();
  if (w <= 0 || h <= 0) return pr.Fail("There is no image to save");
  if (src->PixelFormat() != px24bgr) return pr.Fail("Only 24-bit and 1-bit images can be saved as JPEG");
  if (w > JPEG_MAX_DIMENSION || h > JPEG_MAX_DIMENSION) {
    return pr.Fail("JPEG files cannot hold images larger than " + std::to_string(JPEG_MAX_DIMENSION) + " pixels");
  }

  auto c = std::make_unique<Compress>();
  jpeg_compress_struct& ci = c->cinfo;
  ci.err = InstallJpegErrorMgr(c->err, &pr);
  if (!Guarded(c->err, [&] { jpeg_create_compress(&ci); })) throw EPxJpegException(c->err.text);
  c->created = true;
  AttachJpegDestination(&ci, c->dest, stream, pr);
  if (pr.Aborted()) return;

  J_COLOR_SPACE written = JCS_RGB;
  switch (params.JpegColorSpace) {
    case 1: written = JCS_GRAYSCALE; break;
    case 2: written = JCS_YCbCr; break;
    case 3: written = JCS_CMYK; break;
    case 4: written = JCS_YCCK; break;
    default: break;
  }
  const bool cmyk = written == JCS_CMYK || written == JCS_YCCK;
  ci.image_width = static_cast<JDIMENSION>(w);
  ci.image_height = static_cast<JDIMENSION>(h);
  ci.input_components = cmyk ? 4 : 3;
  ci.in_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const auto density = [](int32_t dpi) {
    return static_cast<UINT16>(std::clamp(ResolutionToWrite(dpi), 1, 65535));
  };
  const TPxMarkerList& markers = params.JpegMarkers;
  bool ok = Guarded(c->err, [&] {
    jpeg_set_defaults(&ci);
    jpeg_set_colorspace(&ci, written);
    ci.density_unit = 1;
    ci.X_density = density(params.ResolutionX);
    ci.Y_density = density(params.ResolutionY);
    ci.dct_method = DctMethod(params.JpegDctMethod, ci.dct_method);
    ci.optimize_coding = params.JpegOptimalHuffman ? TRUE : FALSE;
    ci.smoothing_factor = std::clamp(params.JpegSmoothing, 0, 100);
    jpeg_set_quality(&ci, params.JpegQuality, TRUE);
    if (params.JpegProgressive) jpeg_simple_progression(&ci);
    jpeg_start_compress(&ci, TRUE);
    for (int i = 0; i < markers.Count(); ++i) {
      const uint8_t code = markers.MarkerCode(i);
      if (!IsMarkerToWrite(code)) continue;
      jpeg_write_marker(&ci, code, markers.MarkerData(i), static_cast<unsigned>(markers.MarkerLength(i)));
    }
  });
  if (!ok) throw EPxJpegException(c->err.text);

  if (cmyk) c->cmyk.resize(static_cast<size_t>(w) * 4);
  uint8_t* cmykRow = c->cmyk.data();
  pr.Begin(h);
  TRowAccessScope readOnly(*src, pxRowRead);
  ok = Guarded(c->err, [&] {
    for (int32_t y = 0; y < h && !pr.Aborted(); ++y) {
      uint8_t* row = src->RowPointer(y);
      if (cmyk) BgrToCmyk(row, cmykRow, w);
      JSAMPROW source = cmyk ? cmykRow : row;
      jpeg_write_scanlines(&ci, &source, 1);
      pr.Step();
    }
    if (!pr.Aborted()) jpeg_finish_compress(&ci);
  });
  if (!ok) throw EPxJpegException(c->err.text);
}
