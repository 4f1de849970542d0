// libtiff reads the page from our stream through client procedures, with
// error and warning handlers of its own per file and a cap on any single
// allocation taken from what is left of the decode budget. The picture is
// decoded one strip (or one row of tiles) at a time through libtiff's RGBA
// interface, so the scratch is a band of the picture, never the whole of it.
#include "formats/tiff/tifflibfallback.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/decodebudget.h"
#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxmask.h"
#include "core/pxstream.h"
#include "formats/tiff/tiffcharge.h"
#include "formats/tiff/tiffdir.h"
#include "formats/tiff/tifflibsamples.h"

namespace {

// The stream as libtiff sees it: offsets count from the structure's start.
struct TClient {
  TPxStream* stream = nullptr;
  int64_t base = 0;
  std::string error;   // the first error libtiff reported
  std::string damage;  // the first warning that means the picture is damaged
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
  auto* c = static_cast<TClient*>(h);
  return size <= 0 ? 0 : static_cast<tmsize_t>(c->stream->Read(buffer, static_cast<size_t>(size)));
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* c = static_cast<TClient*>(h);
  const int64_t delta = static_cast<int64_t>(offset);
  int64_t target;
  if (whence == SEEK_SET) {
    if (offset > static_cast<toff_t>(INT64_MAX - c->base)) return static_cast<toff_t>(-1);
    target = c->base + delta;
  } else if (whence == SEEK_CUR) {
    target = c->stream->Position() + delta;
  } else {
    target = c->stream->Size() + delta;
  }
  if (target < c->base) return static_cast<toff_t>(-1);
  const int64_t at = c->stream->Seek(target, soBeginning);
  return at < c->base ? static_cast<toff_t>(-1) : static_cast<toff_t>(at - c->base);
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  auto* c = static_cast<TClient*>(h);
  return static_cast<toff_t>(std::max<int64_t>(0, c->stream->Size() - c->base));
}

int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The name libtiff knows the stream by; it starts the messages about the
// file as a whole, where the refusal's own prefix says it already.
constexpr const char* kStreamName = "TIFF";

std::string Format(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return module && *module && std::strcmp(module, kStreamName) != 0 ? std::string(module) + ": " + text
                                                                      : std::string(text);
}

int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* c = static_cast<TClient*>(user);
  if (c->error.empty()) c->error = Format(module, fmt, ap);
  return 1;
}

// Warnings about tags libtiff does not know, unsorted directories or
// ASCII values without their zero leave the picture intact; only those
// saying that data was missing, cut off or made up count as damage.
bool MeansDamage(const std::string& warning) {
  std::string w = warning;
  std::transform(w.begin(), w.end(), w.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  for (const char* sign : {"premature", "not enough data", "corrupt", "truncat", "read error", "bogus",
                           "ignoring and calculating", "missing required"})
    if (w.find(sign) != std::string::npos) return true;
  return false;
}

int WarningHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* c = static_cast<TClient*>(user);
  std::string w = Format(module, fmt, ap);
  if (c->damage.empty() && MeansDamage(w)) c->damage = std::move(w);
  return 1;
}

// Closes the file and frees the open options when it ends.
class TLibTiff {
 public:
  TLibTiff(TClient& client, tmsize_t maxSingleAlloc) : opts_(TIFFOpenOptionsAlloc()) {
    if (!opts_) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts_, maxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(opts_, ErrorHandler, &client);
    TIFFOpenOptionsSetWarningHandlerExtR(opts_, WarningHandler, &client);
    // libtiff reads the header from where the stream stands.
    if (client.stream->Seek(client.base, soBeginning) != client.base) return;
    // "m": no memory mapping (there is none to give); the stream is read.
    tif_ = TIFFClientOpenExt(kStreamName, "rm", &client, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                             UnmapProc, opts_);
  }
  ~TLibTiff() {
    if (tif_) TIFFClose(tif_);
    if (opts_) TIFFOpenOptionsFree(opts_);
  }
  TLibTiff(const TLibTiff&) = delete;
  TLibTiff& operator=(const TLibTiff&) = delete;
  TIFF* get() const { return tif_; }

 private:
  TIFFOpenOptions* opts_;
  TIFF* tif_ = nullptr;
};

// The RGBA reader's state, ended with the scope.
class TRgbaImage {
 public:
  TRgbaImage() { std::memset(&img_, 0, sizeof img_); }
  ~TRgbaImage() {
    if (begun_) TIFFRGBAImageEnd(&img_);
  }
  TRgbaImage(const TRgbaImage&) = delete;
  TRgbaImage& operator=(const TRgbaImage&) = delete;
  // Strips or tiles libtiff cannot decode whole do not stop it: it keeps
  // what its decoder recovered, as its own tools show such pages.
  bool Begin(TIFF* tif, char* emsg) { return begun_ = TIFFRGBAImageBegin(&img_, tif, 0, emsg) != 0; }
  TIFFRGBAImage& operator*() { return img_; }
  TIFFRGBAImage* operator->() { return &img_; }

 private:
  TIFFRGBAImage img_;
  bool begun_ = false;
};

// The basic fields of the record, as the own reader stores them.
void FillBasics(TIFF* tif, int32_t pages, TIOParams& p) {
  uint32_t w = 0, h = 0;
  uint16_t bits = 1, samples = 1, compression = COMPRESSION_NONE, photometric = 2, planar = 1, unit = RESUNIT_INCH;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  uint32_t t4 = 0;
  float xres = 0, yres = 0, xpos = 0, ypos = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (compression == COMPRESSION_CCITTFAX3) TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &t4);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
  TIFFGetField(tif, TIFFTAG_XPOSITION, &xpos);
  TIFFGetField(tif, TIFFTAG_YPOSITION, &ypos);

  p.ImageWidth = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
  p.ImageHeight = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
  p.SampleBits = bits;
  p.SampleCount = samples;
  p.TiffImageCount = pages;
  p.TiffCompression = TiffCompressionField(compression, t4);
  if (photometric <= 6) p.TiffPhotometric = static_cast<uint8_t>(photometric);
  else if (photometric == PHOTOMETRIC_CIELAB) p.TiffPhotometric = 7;
  p.TiffPlanarConfig = static_cast<uint8_t>(planar);
  p.TiffOrientation = orientation;
  p.ExifOrientation = orientation;
  const double factor = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
  const int32_t rx = TiffRationalToInt(xres * factor), ry = TiffRationalToInt(yres * factor);
  p.SetResolutionX(rx > 0 ? rx : DefaultResolution());
  p.SetResolutionY(ry > 0 ? ry : DefaultResolution());
  p.ExifResolutionX = xres;
  p.ExifResolutionY = yres;
  p.ExifResolutionUnit = unit;
  p.TiffPositionX = TiffRationalToInt(xpos * factor);
  p.TiffPositionY = TiffRationalToInt(ypos * factor);
}

std::string Refusal(const TClient& c, const std::string& fallback) {
  return "TIFF: " + (c.error.empty() ? fallback : c.error);
}

}  // namespace

TPxMask* LoadTiffPageWithLibtiff(TPxBitmap& buffer, TPxStream& stream, const TTiffLibPage& page,
                                 std::unique_ptr<TPxMask>& mask, int32_t& pageCount, TProgressRec& pr,
                                 TIOParams& p) {
  TClient client;
  client.stream = &stream;
  client.base = page.base;
  const int64_t dataBytes = std::max<int64_t>(0, stream.Size() - page.base);
  // No single block libtiff allocates may pass what the decode has left.
  const TPxDecodeBudget* budget = CurrentDecodeBudget();
  const int64_t left = budget ? budget->Left() : PxAllowedBytesFor(dataBytes);
  TLibTiff lib(client, static_cast<tmsize_t>(std::max<int64_t>(left, 1)));
  TIFF* tif = lib.get();
  if (!tif) {
    pr.Fail(Refusal(client, "libtiff cannot open the file"));
    return nullptr;
  }
  if (page.fillParams) {
    const tdir_t dirs = TIFFNumberOfDirectories(tif);
    pageCount = static_cast<int32_t>(dirs);
    if (page.index < 0 || page.index >= static_cast<int32_t>(dirs)) {
      pr.Fail("TIFF: the file has " + std::to_string(dirs) + " pages; page " + std::to_string(page.index) +
              " does not exist");
      return nullptr;
    }
  }
  if (!TIFFSetDirectory(tif, static_cast<tdir_t>(page.index))) {
    pr.Fail(Refusal(client, "page " + std::to_string(page.index) + " cannot be read"));
    return nullptr;
  }
  if (page.fillParams) FillBasics(tif, pageCount, p);
  if (page.paramsOnly) return nullptr;

  uint32_t width = 0, height = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  // The size check, before libtiff decodes anything.
  uint16_t compression = COMPRESSION_NONE, bits = 1, samples = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TPxImageClaim claim;
  claim.format = "TIFF";
  claim.width = width;
  claim.height = height;
  claim.pixelFormat = px24bgr;
  claim.bytesPresent = dataBytes;
  if (compression == COMPRESSION_NONE)
    claim.bytesNeeded = PxCheckedBytes(static_cast<int64_t>((uint64_t{width} * bits * samples + 7) / 8), height);
  if (std::string why = CheckImageClaim(claim); !why.empty()) {
    pr.Fail(why);
    return nullptr;
  }
  // A page libtiff has no decoder for would come out empty with the
  // recovery below: refused instead.
  if (!TIFFIsCODECConfigured(compression)) {
    pr.Fail(Refusal(client, "Compression scheme " + std::to_string(compression) + " is not supported"));
    return nullptr;
  }
  // Layouts the RGBA interface refuses (odd depths, wide integers,
  // floating point, 16-bit CMYK...) are decoded by libtiff and scaled here.
  // Signed samples too: the RGBA interface takes their stored bits as
  // unsigned, so a negative sample would show brighter than every positive.
  char emsg[1024] = "";
  uint16_t sampleFormat = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool signedSamples = sampleFormat == SAMPLEFORMAT_INT && photometric != PHOTOMETRIC_LOGL &&
                             photometric != PHOTOMETRIC_LOGLUV;
  TRgbaImage img;
  if (signedSamples || !TIFFRGBAImageOK(tif, emsg) || !img.Begin(tif, emsg)) {
    const std::string refusal = Refusal(client, emsg[0] ? emsg : "libtiff cannot decode this page");
    client.error.clear();  // what the RGBA interface said is no decoding error
    TPxMask* alpha = ReadTiffSamplesWithLibtiff(tif, buffer, claim, page.noAlpha, mask, pr, refusal, client.error);
    if (!pr.Aborted() && !client.damage.empty()) pr.Warn("TIFF: " + client.damage);
    return alpha;
  }

  // Before the picture's buffer, the scratch: a band, one strip or one row
  // of tiles; and the buffers libtiff decodes a strip or tile into (each
  // plane's for separate planes) with the raw bytes read for it, charged
  // as libtiff holds them. A strip or tile far larger than the data can
  // fill is refused here, before libtiff decodes it.
  const bool tiled = TIFFIsTiled(tif) != 0;
  uint32_t band = 0;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  if (tiled) TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  else TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  band = std::clamp<uint32_t>(band, 1, height);
  const int64_t blockBytes = static_cast<int64_t>(tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
  const int64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
  TTiffCharge libCharge;
  if (!libCharge.Take(PxCheckedBytes(blockBytes, planes + 1), pr, "libtiff's strip buffers"))
    return nullptr;
  TPxScratch<uint32_t> raster;
  if (!raster.Allocate(PxCheckedBytes(width, band), pr, "a band of decoded rows")) return nullptr;
  if (!AllocateChecked(buffer, claim, pr)) return nullptr;

  // Rows in the order the file stores them: turning the page to its
  // Orientation tag is the caller's, as for the own reader's pages.
  img->req_orientation = ORIENTATION_TOPLEFT;
  img->orientation = ORIENTATION_TOPLEFT;
  const bool hasAlpha = img->alpha == EXTRASAMPLE_ASSOCALPHA || img->alpha == EXTRASAMPLE_UNASSALPHA;
  TPxMask* alpha = nullptr;
  if (hasAlpha && !page.noAlpha) {
    // The mask outlives the decode, like the buffer: its charge stays.
    if (!mask) mask = std::make_unique<TPxMask>();
    if (!mask->AllocateForDecode(static_cast<int32_t>(width), static_cast<int32_t>(height), 8, pr, "the alpha mask")) return nullptr;
    mask->FillMask(255);
    alpha = mask.get();
  }

  pr.Begin(static_cast<int32_t>(height));
  for (uint32_t y = 0; y < height && !pr.Aborted(); y += band) {
    const uint32_t n = std::min(band, height - y);
    img->row_offset = static_cast<int>(y);
    img->col_offset = 0;
    if (!TIFFRGBAImageGet(&*img, raster.data(), width, n)) {
      const std::string refusal =
          Refusal(client, "libtiff cannot decode rows " + std::to_string(y) + " to " + std::to_string(y + n - 1));
      if (y > 0) {
        pr.Fail(refusal);
        break;
      }
      // The RGBA interface gives up on some blocks that libtiff decodes
      // into a buffer of ours (uncompressed tiles whose byte counts are
      // larger than the tile): read the samples that way instead.
      raster.Release();
      client.error.clear();
      alpha = ReadTiffSamplesWithLibtiff(tif, buffer, claim, page.noAlpha, mask, pr, refusal, client.error);
      if (!pr.Aborted() && !client.damage.empty()) pr.Warn("TIFF: " + client.damage);
      return alpha;
    }
    for (uint32_t r = 0; r < n; ++r) {
      const uint32_t* in = raster.data() + static_cast<size_t>(r) * width;
      uint8_t* out = buffer.RowPointer(static_cast<int32_t>(y + r));
      uint8_t* a = alpha ? alpha->MaskRow(static_cast<int32_t>(y + r)) : nullptr;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t px = in[x];
        uint32_t red = TIFFGetR(px), green = TIFFGetG(px), blue = TIFFGetB(px);
        const uint32_t opacity = TIFFGetA(px);
        // libtiff hands out colours multiplied by their alpha: divided out
        // (rounded) for the straight colours of the buffer. Unassociated
        // alpha loses precision there: within 1 down to alpha 128, and the
        // colour of a fully transparent pixel is gone (black).
        if (hasAlpha && opacity != 0 && opacity != 255) {
          red = std::min<uint32_t>(255, (red * 255 + opacity / 2) / opacity);
          green = std::min<uint32_t>(255, (green * 255 + opacity / 2) / opacity);
          blue = std::min<uint32_t>(255, (blue * 255 + opacity / 2) / opacity);
        }
        out[3 * x] = static_cast<uint8_t>(blue);
        out[3 * x + 1] = static_cast<uint8_t>(green);
        out[3 * x + 2] = static_cast<uint8_t>(red);
        if (a) {
          a[x] = static_cast<uint8_t>(opacity);
          if (opacity != 255) alpha->IsFull = false;
        }
      }
      pr.Step();
    }
  }
  buffer.FlushRows();
  if (!pr.Aborted() && !buffer.StorageError().empty()) pr.Fail(buffer.StorageError());
  if (!pr.Aborted() && !client.error.empty()) pr.Warn("TIFF: part of the page is damaged: " + client.error);
  if (!pr.Aborted() && !client.damage.empty()) pr.Warn("TIFF: " + client.damage);
  return alpha;
}
