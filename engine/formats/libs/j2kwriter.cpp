// Writing JPEG 2000: the buffer's rows turned into OpenJPEG components, the
// rate and progression turned into encoder parameters, and the JP2 file or
// codestream encoded straight into the output stream.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/j2kcodec.h"
#include "formats/libs/j2kstream.h"
#include "formats/meta/jp2header.h"
#include "formats/meta/jp2meta.h"
#include "formats/meta/metacarry.h"

namespace {

constexpr int kMaxBits = 16;

// Resolution levels: OpenJPEG's default of six, fewer for images too small
// to halve that often.
int Resolutions(int32_t width, int32_t height) {
  int n = 6;
  while (n > 1 && ((width >> (n - 1)) == 0 || (height >> (n - 1)) == 0)) --n;
  return n;
}

// Fills the components from the buffer rows. scale maps an 8-bit value to
// a sample: value x maximum / 255, truncated.
bool FillComponents(TPxBitmap& buffer, opj_image_t& img, bool grey, TProgressRec& pr) {
  const int32_t width = buffer.Width(), height = buffer.Height();
  const bool bilevel = buffer.PixelFormat() == px1bit;
  const uint32_t maximum = (uint32_t{1} << img.comps[0].prec) - 1;
  OPJ_INT32 scale[256];
  for (uint32_t v = 0; v < 256; ++v) scale[v] = static_cast<OPJ_INT32>(v * maximum / 255);
  pr.Begin(height);
  for (int32_t y = 0; y < height; ++y) {
    if (pr.Aborted()) return false;
    const uint8_t* row = buffer.RowPointer(y);
    const size_t at = static_cast<size_t>(y) * width;
    if (bilevel) {
      OPJ_INT32* g = img.comps[0].data + at;
      for (int32_t x = 0; x < width; ++x) g[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    } else if (grey) {
      OPJ_INT32* g = img.comps[0].data + at;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 3 * x;
        g[x] = scale[(21 * p[2] + 71 * p[1] + 8 * p[0]) / 100];
      }
    } else {
      OPJ_INT32* r = img.comps[0].data + at;
      OPJ_INT32* g = img.comps[1].data + at;
      OPJ_INT32* b = img.comps[2].data + at;
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = row + 3 * x;
        b[x] = scale[p[0]];
        g[x] = scale[p[1]];
        r[x] = scale[p[2]];
      }
    }
    pr.Step();
  }
  buffer.FlushRows();
  return true;
}

}  // namespace

void SaveJpeg2000ToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& p, TJ2kContainer container,
                          TProgressRec& pr) {
  const TPixelFormat format = buffer.PixelFormat();
  if (format != px24bgr && format != px1bit)
    return pr.Fail("JPEG 2000 files are written from 1-bit or 24-bit images only");
  const int32_t width = buffer.Width(), height = buffer.Height();
  if (width <= 0 || height <= 0) return pr.Fail("There is no image to write as JPEG 2000");
  if (format == px1bit) {
    p.SampleBits = 1;
    p.J2kColorSpace = 0;
  }
  if (p.SampleBits < 1 || p.SampleBits > kMaxBits)
    return pr.Fail("JPEG 2000 samples are written with 1 to 16 bits, not " + std::to_string(p.SampleBits));
  if (p.J2kColorSpace > 2)
    return pr.Fail("JPEG 2000 colour space " + std::to_string(p.J2kColorSpace) +
                   " cannot be written (0 grey, 1 RGB and 2 YCbCr, written as RGB)");
  if (!(p.J2kRate > 0)) return pr.Fail("The JPEG 2000 rate must be above 0");

  const bool grey = p.J2kColorSpace == 0;
  const OPJ_UINT32 comps = grey ? 1 : 3;
  opj_image_cmptparm_t parts[3] = {};
  for (auto& c : parts) {
    c.dx = c.dy = 1;
    c.w = static_cast<OPJ_UINT32>(width);
    c.h = static_cast<OPJ_UINT32>(height);
    c.prec = static_cast<OPJ_UINT32>(p.SampleBits);
    c.sgnd = 0;
  }
  std::unique_ptr<opj_image_t, TJ2kImageDeleter> image(
      opj_image_create(comps, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return pr.Fail("There is not enough memory to encode a " + std::to_string(width) + " x " +
                             std::to_string(height) + " JPEG 2000 image");
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  if (!FillComponents(buffer, *image, grey, pr)) return;
  // A profile that still describes the samples goes into a JP2 header of
  // the engine's own, in front of a bare codestream.
  const bool withProfile = container == j2kJp2File && IccProfileFits(p.IccProfile, grey);
  int64_t codestreamBox = -1;
  if (withProfile) {
    codestreamBox = WriteJp2HeaderWithProfile(stream, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                              static_cast<uint16_t>(comps), static_cast<uint8_t>(p.SampleBits),
                                              p.IccProfile, pr);
    if (codestreamBox < 0) return;
  }

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.cp_disto_alloc = 1;
  // A rate of 1 or more keeps every bit; below 1 it is the share of the raw
  // size to keep, which OpenJPEG takes as a compression ratio.
  cp.tcp_rates[0] = p.J2kRate < 1.0 ? static_cast<float>(1.0 / p.J2kRate) : 0.0f;
  cp.irreversible = 0;
  cp.tcp_mct = grey ? 0 : 1;
  cp.prog_order = p.J2kProgression == 1 ? OPJ_RLCP : OPJ_LRCP;
  cp.numresolution = Resolutions(width, height);

  std::unique_ptr<opj_codec_t, TJ2kCodecDeleter> codec(
      opj_create_compress(container == j2kJp2File && !withProfile ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TJ2kMessages messages;
  TJ2kStreamBinding binding;
  binding.stream = &stream;
  binding.base = stream.Position();
  binding.progress = &pr;
  std::unique_ptr<opj_stream_t, TJ2kStreamDeleter> out(CreateJ2kOutputStream(binding));
  if (!codec || !out) return pr.Fail("The JPEG 2000 encoder could not be created");
  CollectJ2kMessages(codec.get(), messages);
  if (!opj_setup_encoder(codec.get(), &cp, image.get()))
    return pr.Fail("The JPEG 2000 encoder refused its settings: " + messages.Reason("no reason given"));
  const bool ok = opj_start_compress(codec.get(), image.get(), out.get()) && opj_encode(codec.get(), out.get()) &&
                  opj_end_compress(codec.get(), out.get());
  if (binding.shortWrite) return;  // the write callback failed the record
  if (!ok) return pr.Fail("The JPEG 2000 image could not be encoded: " + messages.Reason("the encoder stopped"));
  if (withProfile) FinishJp2Codestream(stream, codestreamBox, pr);
  if (container == j2kJp2File) WriteJp2MetadataBoxes(stream, p, width, height, pr);
}
