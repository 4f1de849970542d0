// Reading JPEG 2000: the header through OpenJPEG, the colour space and the
// components it uses, the size and memory checks, the decode, and the
// samples mapped into buffer rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <openjpeg.h>

#include "core/imagelimits.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "core/sysmemory.h"
#include "formats/libs/j2kcodec.h"
#include "formats/libs/j2kcolour.h"
#include "formats/libs/j2kstream.h"
#include "formats/libs/jp2box.h"
#include "formats/libs/librarymemory.h"
#include "formats/meta/jp2meta.h"
#include "formats/meta/metacarry.h"

namespace {

enum class Colour { Grey, Rgb, Ycc, Cmyk, Eycc, Lab };

// The colour components of a decoded or announced image.
struct Layout {
  Colour colour = Colour::Grey;
  int comps[4] = {0, 0, 0, 0};  // grey: comps[0]; else R, G, B / Y, Cb, Cr / C, M, Y, K / L, a, b
  int count = 1;                // 1, 3 or 4
  std::string unsupported;      // non-empty: the image cannot be loaded
};

// The values OpenJPEG hands over for a JP2 CIELab colour specification: a
// "profile" of length 0 holding the space code 14, then the box's ranges.
const uint32_t* LabParams(const opj_image_t& img) {
  if (!img.icc_profile_buf || img.icc_profile_len != 0) return nullptr;
  const auto* params = reinterpret_cast<const uint32_t*>(img.icc_profile_buf);
  return params[0] == 14 ? params : nullptr;
}

bool Subsampled(const opj_image_comp_t& c, const opj_image_comp_t& first) {
  return c.dx != first.dx || c.dy != first.dy;
}

// Chooses the components by colour space. Alpha components (from the JP2
// channel definitions) are never colour. A codestream has no colour space,
// and a JP2 file with an ICC profile or an unknown enumeration has none
// OpenJPEG names: then fewer than three colour components are grey, and
// three are YCbCr when the chroma is subsampled, else RGB. A CIELab file
// (lab) has no colour space OpenJPEG names either. Before decoding
// (decoded false) a colour image may still lack components: a palette
// announces its index component only and is judged after decoding.
Layout Classify(const opj_image_t& img, bool decoded, bool lab) {
  Layout l;
  std::vector<int> colour;
  for (OPJ_UINT32 i = 0; i < img.numcomps; ++i)
    if (!img.comps[i].alpha) colour.push_back(static_cast<int>(i));
  if (colour.empty()) {
    l.unsupported = "The JPEG 2000 image has no colour components";
    return l;
  }
  OPJ_COLOR_SPACE cs = img.color_space;
  if (cs == OPJ_CLRSPC_UNKNOWN || cs == OPJ_CLRSPC_UNSPECIFIED) {
    if (colour.size() < 3)
      cs = OPJ_CLRSPC_GRAY;
    else if (Subsampled(img.comps[colour[1]], img.comps[colour[0]]) ||
             Subsampled(img.comps[colour[2]], img.comps[colour[0]]))
      cs = OPJ_CLRSPC_SYCC;
    else
      cs = OPJ_CLRSPC_SRGB;
  }
  if (lab) cs = OPJ_CLRSPC_UNKNOWN;  // stands for CIELab here
  switch (cs) {
    case OPJ_CLRSPC_UNKNOWN:
      l.colour = Colour::Lab;
      l.count = 3;
      break;
    case OPJ_CLRSPC_GRAY:
      l.colour = Colour::Grey;
      l.count = 1;
      break;
    case OPJ_CLRSPC_SRGB:
    case OPJ_CLRSPC_SYCC:
      l.colour = cs == OPJ_CLRSPC_SRGB ? Colour::Rgb : Colour::Ycc;
      l.count = 3;
      break;
    case OPJ_CLRSPC_CMYK:
      l.colour = Colour::Cmyk;
      l.count = 4;
      break;
    case OPJ_CLRSPC_EYCC:
      l.colour = Colour::Eycc;
      l.count = 3;
      break;
    default:
      l.unsupported = "The JPEG 2000 image has a colour space that is not supported";
      return l;
  }
  if (static_cast<int>(colour.size()) < l.count) {
    if (!decoded) return l;
    l.unsupported = "The JPEG 2000 colour image has fewer than " + std::to_string(l.count) + " colour components";
    return l;
  }
  for (int i = 0; i < l.count; ++i) l.comps[i] = colour[i];
  return l;
}

// What OpenJPEG holds while decoding: every component as 32-bit samples.
// A palette image holds three components after its palette is applied.
int64_t DecoderBytes(const opj_image_t& img) {
  int64_t total = 0, first = 0;
  for (OPJ_UINT32 i = 0; i < img.numcomps; ++i) {
    const auto& c = img.comps[i];
    const int64_t bytes = int64_t{c.w} * c.h * 4;
    if (i == 0) first = bytes;
    total += bytes;
  }
  if (img.numcomps < 3 && img.color_space != OPJ_CLRSPC_GRAY) total += first * (3 - img.numcomps);
  return total;
}

// The colour space a JP2 file's first colour specification box names
// (enumerated method only), or UNSPECIFIED. OpenJPEG 2.5.0 sets the image's
// colour space only when decoding, so the header is judged by this. The
// stream position is restored.
OPJ_COLOR_SPACE Jp2EnumeratedSpace(TPxStream& s, bool& cielab) {
  cielab = false;
  const int64_t start = s.Position(), end = s.Size();
  OPJ_COLOR_SPACE space = OPJ_CLRSPC_UNSPECIFIED;
  int64_t at = start, limit = end;
  for (int boxes = 0; boxes < 64 && at + 8 <= limit; ++boxes) {
    s.SetPosition(at);
    bool ok = true;
    const uint32_t length = s.ReadU32BE(ok);
    const uint32_t type = s.ReadU32BE(ok);
    if (!ok || length < 8) break;  // extended and open-ended boxes are not followed
    if (type == 0x6A703268) {      // 'jp2h': its boxes follow
      limit = std::min<int64_t>(limit, at + length);
      at += 8;
      continue;
    }
    if (type == 0x636F6C72) {  // 'colr'
      uint8_t head[7];
      if (length >= 15 && s.ReadExact(head, sizeof head) && head[0] == 1) {
        const uint32_t e = (uint32_t{head[3]} << 24) | (head[4] << 16) | (head[5] << 8) | head[6];
        space = e == 16 ? OPJ_CLRSPC_SRGB : e == 17 ? OPJ_CLRSPC_GRAY : e == 18 ? OPJ_CLRSPC_SYCC
              : e == 24 ? OPJ_CLRSPC_EYCC : e == 12 ? OPJ_CLRSPC_CMYK : OPJ_CLRSPC_UNSPECIFIED;
        cielab = e == 14;
      }
      break;
    }
    at += length;
  }
  s.SetPosition(start);
  return space;
}

// Bytes of the buffer of a claim that passed CheckImageClaim (rows padded
// to 4 bytes).
int64_t ImageBytes(const TPxImageClaim& c) {
  const int64_t bits = c.pixelFormat == px1bit ? 1 : 24;
  return (c.width * bits + 31) / 32 * 4 * c.height;
}

// What the codestream's tile-parts hold. The codestream starts at base (a
// JP2 file: inside its contiguous-codestream box); its marker segments are
// walked to the first tile-part (SOT), then from tile-part to tile-part by
// their stated lengths. Every step moves forward, so the walk is linear in
// the bytes present. The position is restored.
struct TTilePartSurvey {
  // With no more after the first SOT than one bare tile-part header (SOT and
  // SOD, 14 bytes) the decoder would make the whole picture up.
  bool follows = true;
  // The stated length of a tile-part that runs past the end of the data:
  // OpenJPEG allocates that much for it before it finds the data missing.
  int64_t beyondData = 0;
};

TTilePartSurvey SurveyTileParts(TPxStream& s, int64_t base, bool jp2) {
  constexpr uint32_t kCodestreamBox = 0x6A703263;  // 'jp2c'
  const int64_t resume = s.Position();
  int64_t at = base, end = s.Size();
  bool ok = true;
  if (jp2) {
    bool found = false;
    while (ok && !found && at + 8 <= end) {
      const TJp2BoxHeader box = ReadJp2BoxHeader(s, at, end, ok);
      uint64_t length = box.length;
      const uint32_t type = box.type;
      const int64_t header = box.headerBytes;
      // A cut file's codestream box runs past the data present.
      if (type == kCodestreamBox) length = std::min(length, static_cast<uint64_t>(end - at));
      if (!ok || length < static_cast<uint64_t>(header) || length > static_cast<uint64_t>(end - at)) break;
      if (type == kCodestreamBox) {
        found = true;
        end = at + static_cast<int64_t>(length);
        at += header;
      } else {
        at += static_cast<int64_t>(length);
      }
    }
    if (!found) ok = false;
  }
  TTilePartSurvey survey;  // when the structure cannot be walked, OpenJPEG judges it
  at += 2;                 // SOC
  bool inTiles = false;
  while (ok && at + 4 <= end) {
    s.SetPosition(at);
    const uint16_t marker = s.ReadU16BE(ok);
    if (marker == 0xFF90) {  // SOT: Lsot, Isot, Psot (the tile-part's length from the SOT on)
      if (!inTiles) survey.follows = end - at > 14;
      inTiles = true;
      s.ReadU16BE(ok);
      s.ReadU16BE(ok);
      const uint32_t length = s.ReadU32BE(ok);
      if (!ok || length == 0) break;  // 0: the last tile-part, running to the end
      if (length > end - at) {
        survey.beyondData = std::max<int64_t>(survey.beyondData, length);
        break;
      }
      at += length;
      continue;
    }
    if (inTiles) break;  // EOC, or data the decoder judges
    const uint16_t length = s.ReadU16BE(ok);
    if (!ok || (marker >> 8) != 0xFF || length < 2) break;
    at += 2 + length;
  }
  s.SetPosition(resume);
  return survey;
}

// Holds a reservation of the process-wide pixel memory while OpenJPEG
// decodes, so that buffers of other loads see it in use.
class ProcessReservation {
 public:
  void Take(int64_t bytes) {
    if (ReserveImageMemory(bytes)) bytes_ = bytes;
  }
  ~ProcessReservation() {
    if (bytes_) ReleaseImageMemory(bytes_);
  }

 private:
  int64_t bytes_ = 0;
};

// The sample positions of one component for every image column and row:
// image pixel (x, y) takes sample (col[x], row[y]).
struct ComponentMap {
  const opj_image_comp_t* c = nullptr;
  std::vector<uint32_t> col, row;
  uint32_t shift = 0;   // to the top of 32 bits
  uint32_t offset = 0;  // added to signed samples, making them unsigned
  bool identity = false;

  // Image coordinate v (absolute) to a sample index; outside the component
  // the first sample is taken.
  static uint32_t Index(int64_t v, uint32_t step, uint32_t origin, uint32_t size) {
    const int64_t i = v / step - origin;
    return i < 0 || i >= size ? 0 : static_cast<uint32_t>(i);
  }

  void Build(const opj_image_t& img, const opj_image_comp_t& comp) {
    c = &comp;
    const uint32_t width = img.x1 - img.x0, height = img.y1 - img.y0;
    col.resize(width);
    row.resize(height);
    identity = true;
    for (uint32_t x = 0; x < width; ++x) {
      col[x] = Index(int64_t{img.x0} + x, comp.dx, comp.x0, comp.w);
      identity = identity && col[x] == x;
    }
    for (uint32_t y = 0; y < height; ++y) row[y] = Index(int64_t{img.y0} + y, comp.dy, comp.y0, comp.h);
    shift = 32 - comp.prec;
    offset = comp.sgnd ? uint32_t{1} << (comp.prec - 1) : 0;
  }

  const OPJ_INT32* Row(uint32_t y) const { return c->data + size_t{row[y]} * c->w; }

  // One image row of the component's samples as they are.
  void Samples(uint32_t y, int32_t* out) const {
    const OPJ_INT32* in = Row(y);
    for (size_t x = 0; x < col.size(); ++x) out[x] = in[col[x]];
  }

  // One image row of the component reduced to the top 8 bits of its
  // precision.
  void Reduce(uint32_t y, uint8_t* out) const {
    const OPJ_INT32* in = Row(y);
    const size_t n = col.size();
    const uint32_t off = offset;
    if (identity) {
      for (size_t x = 0; x < n; ++x) out[x] = static_cast<uint8_t>(((uint32_t(in[x]) + off) << shift) >> 24);
    } else {
      for (size_t x = 0; x < n; ++x)
        out[x] = static_cast<uint8_t>(((uint32_t(in[col[x]]) + off) << shift) >> 24);
    }
  }
};

uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Checks what the decoder handed back before a sample is read.
std::string CheckComponents(const opj_image_t& img, const Layout& l) {
  for (int i = 0; i < l.count; ++i) {
    const auto& c = img.comps[l.comps[i]];
    if (!c.data || c.w == 0 || c.h == 0 || c.dx == 0 || c.dy == 0)
      return "The JPEG 2000 decoder returned a component without samples";
    if (c.prec < 1 || c.prec > 31) return "The JPEG 2000 component precision " + std::to_string(c.prec) +
                                          " is not supported";
  }
  return {};
}

class Loader {
 public:
  Loader(TPxStream& s, TPxBitmap& buffer, TIOParams& p, bool paramsOnly, TProgressRec& pr)
      : s_(s), buffer_(buffer), p_(p), paramsOnly_(paramsOnly), pr_(pr) {}

  void Run() {
    const bool jp2 = IsJp2Stream(s_);
    if (!jp2 && !IsJ2kCodestream(s_))
      return pr_.Fail("Not a JPEG 2000 file (neither a JP2 signature box nor a codestream's SOC and SIZ markers)");
    if (jp2) ReadJp2MetadataBoxes(s_, p_, pr_);
    binding_.stream = &s_;
    binding_.base = s_.Position();
    const int64_t length = std::max<int64_t>(0, s_.Size() - binding_.base);
    codec_.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    stream_.reset(CreateJ2kInputStream(binding_, static_cast<uint64_t>(length)));
    if (!codec_ || !stream_) return pr_.Fail("The JPEG 2000 decoder could not be created");
    CollectJ2kMessages(codec_.get(), messages_);
    opj_dparameters_t dp;
    opj_set_default_decoder_parameters(&dp);
    // Not strict: data that ends early still gives the tiles and layers it
    // holds, and the load is marked as patched up (below).
    if (!opj_setup_decoder(codec_.get(), &dp) || !opj_decoder_set_strict_mode(codec_.get(), OPJ_FALSE))
      return pr_.Fail(messages_.Reason("The JPEG 2000 decoder refused its set-up"));

    opj_image_t* raw = nullptr;
    const bool header = opj_read_header(stream_.get(), codec_.get(), &raw);
    image_.reset(raw);
    if (!header || !image_ || image_->numcomps == 0)
      return pr_.Fail("The JPEG 2000 header cannot be read: " + messages_.Reason("no image header"));
    opj_image_t& img = *image_;
    if (jp2 && (img.color_space == OPJ_CLRSPC_UNSPECIFIED || img.color_space == OPJ_CLRSPC_UNKNOWN)) {
      const int64_t resume = s_.Position();
      s_.SetPosition(binding_.base);
      bool cielab = false;
      const OPJ_COLOR_SPACE named = Jp2EnumeratedSpace(s_, cielab);
      s_.SetPosition(resume);
      lab_ = cielab;
      if (named != OPJ_CLRSPC_UNSPECIFIED) img.color_space = named;
    }
    Layout layout = Classify(img, false, lab_);

    p_.SampleBits = static_cast<int32_t>(img.comps[0].prec);
    p_.SampleCount = layout.count;
    p_.SetResolutionX(DefaultResolution());
    p_.SetResolutionY(DefaultResolution());
    p_.ColorMap.clear();
    p_.ColorMapCount = 0;
    p_.ImageWidth = static_cast<int32_t>(std::min<OPJ_UINT32>(img.x1 - img.x0, INT32_MAX));
    p_.ImageHeight = static_cast<int32_t>(std::min<OPJ_UINT32>(img.y1 - img.y0, INT32_MAX));
    if (!layout.unsupported.empty()) return pr_.Fail(layout.unsupported);
    if (paramsOnly_) return;

    TPxImageClaim claim;
    claim.format = "JPEG 2000";
    claim.width = int64_t{img.x1} - img.x0;
    claim.height = int64_t{img.y1} - img.y0;
    claim.pixelFormat = p_.SampleBits == 1 && p_.SampleCount == 1 ? px1bit : px24bgr;
    claim.bytesPresent = length;
    claim.bytesNeeded = 0;  // compressed: no lower bound on the data
    if (std::string why = CheckImageClaim(claim); !why.empty()) return pr_.Fail(why);
    const TTilePartSurvey tileParts = SurveyTileParts(s_, binding_.base, jp2);
    if (!tileParts.follows)
      return pr_.Fail("The JPEG 2000 file holds no picture data: it ends after its headers");
    // OpenJPEG has no allocation hooks and its sample planes cannot move to
    // a temporary file: they, the image buffer and a tile-part buffer sized
    // by a length the data does not reach must fit what is left of the
    // decode budget, which the data present sizes.
    const int64_t work = DecoderBytes(img) + tileParts.beyondData;
    const int64_t image = ImageBytes(claim);
    if (!library_.Take(work + image, length, pr_, "the JPEG 2000 decoder's sample planes and the image")) return;
    ProcessReservation reservation;
    reservation.Take(work);

    if (!opj_decode(codec_.get(), stream_.get(), image_.get()) || !opj_end_decompress(codec_.get(), stream_.get()))
      return pr_.Fail("The JPEG 2000 data cannot be decoded: " + messages_.Reason("the decoder stopped"));
    if (pr_.Aborted()) return;
    // The decoder warns where the data ends early or breaks the standard,
    // and leaves out or works around what it cannot use.
    if (messages_.warnings > 0)
      pr_.Warn("The JPEG 2000 data is incomplete or not conformant; the decoder worked around it (" +
               messages_.lastWarning + ")");
    // Palettes and channel definitions are applied by decoding.
    const uint32_t* labParams = LabParams(*image_);
    layout = Classify(*image_, true, labParams != nullptr);
    if (!layout.unsupported.empty()) return pr_.Fail(layout.unsupported);
    if (std::string why = CheckComponents(*image_, layout); !why.empty()) return pr_.Fail(why);
    if (static_cast<int64_t>(image_->x1) - image_->x0 != claim.width ||
        static_cast<int64_t>(image_->y1) - image_->y0 != claim.height)
      return pr_.Fail("The decoded JPEG 2000 image does not have the size its header states");
    p_.SampleBits = static_cast<int32_t>(image_->comps[layout.comps[0]].prec);
    p_.SampleCount = layout.count;
    claim.pixelFormat = p_.SampleBits == 1 && p_.SampleCount == 1 ? px1bit : px24bgr;
    if (image_->icc_profile_buf && image_->icc_profile_len > 0 &&
        MetadataBlockFits(image_->icc_profile_len, "ICC profile", pr_))
      p_.IccProfile.assign(image_->icc_profile_buf, image_->icc_profile_buf + image_->icc_profile_len);
    library_.GiveBack(image);  // the buffer charges itself
    if (!AllocateChecked(buffer_, claim, pr_)) return;
    if (labParams) {
      const uint32_t prec[3] = {image_->comps[layout.comps[0]].prec, image_->comps[layout.comps[1]].prec,
                                image_->comps[layout.comps[2]].prec};
      labConverter_ = std::make_unique<TJ2kLabConverter>(labParams, prec);
      if (!labConverter_->Ready()) return pr_.Fail("The JPEG 2000 CIELab colours cannot be converted (Little CMS failed)");
    }
    Fill(layout, claim.pixelFormat == px1bit);
  }

 private:
  void Fill(const Layout& l, bool bilevel) {
    const opj_image_t& img = *image_;
    ComponentMap maps[4];
    for (int i = 0; i < l.count; ++i) maps[i].Build(img, img.comps[l.comps[i]]);
    const uint32_t width = img.x1 - img.x0, height = img.y1 - img.y0;
    std::vector<uint8_t> a(width), b(width), c(width);
    const TJ2kYccTables& t = J2kYccTables();
    pr_.Begin(static_cast<int32_t>(height));
    for (uint32_t y = 0; y < height; ++y) {
      if (pr_.Aborted()) break;
      if (l.colour == Colour::Cmyk || l.colour == Colour::Eycc || l.colour == Colour::Lab) {
        FullPrecisionRow(l, maps, y, buffer_.RowPointer(static_cast<int32_t>(y)));
        pr_.Step();
        continue;
      }
      maps[0].Reduce(y, a.data());
      if (l.count == 3) {
        maps[1].Reduce(y, b.data());
        maps[2].Reduce(y, c.data());
      }
      uint8_t* out = buffer_.RowPointer(static_cast<int32_t>(y));
      if (bilevel) {
        std::memset(out, 0, (width + 7) / 8);
        for (uint32_t x = 0; x < width; ++x)
          if (a[x]) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else if (l.colour == Colour::Grey) {
        for (uint32_t x = 0; x < width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = a[x];
      } else if (l.colour == Colour::Rgb) {
        for (uint32_t x = 0; x < width; ++x) {
          out[3 * x] = c[x];
          out[3 * x + 1] = b[x];
          out[3 * x + 2] = a[x];
        }
      } else {
        for (uint32_t x = 0; x < width; ++x) {
          const int yv = a[x], cb = b[x], cr = c[x];
          out[3 * x] = Clamp(yv + t.CbToB[cb]);
          out[3 * x + 1] = Clamp(yv + t.CbToG[cb] + t.CrToG[cr]);
          out[3 * x + 2] = Clamp(yv + t.CrToR[cr]);
        }
      }
      pr_.Step();
    }
    buffer_.FlushRows();
  }

  // Colour spaces converted from the samples at their full precision.
  void FullPrecisionRow(const Layout& l, const ComponentMap* maps, uint32_t y, uint8_t* out) {
    TJ2kSamples samples[4];
    for (int i = 0; i < l.count; ++i) {
      std::vector<int32_t>& row = full_[i];
      row.resize(maps[i].col.size());
      maps[i].Samples(y, row.data());
      samples[i] = TJ2kSamples{row.data(), maps[i].c->prec, maps[i].c->sgnd != 0};
    }
    const size_t width = maps[0].col.size();
    if (l.colour == Colour::Cmyk)
      J2kCmykRowToBgr(samples, width, out);
    else if (l.colour == Colour::Eycc)
      J2kEyccRowToBgr(samples, width, out);
    else
      labConverter_->RowToBgr(samples, width, out);
  }

  TPxStream& s_;
  TPxBitmap& buffer_;
  TIOParams& p_;
  bool paramsOnly_;
  bool lab_ = false;  // the JP2 colour specification names CIELab
  std::unique_ptr<TJ2kLabConverter> labConverter_;
  std::vector<int32_t> full_[4];
  TProgressRec& pr_;
  TJ2kStreamBinding binding_;
  TJ2kMessages messages_;
  TPxLibraryMemory library_;  // given back after the codec and image are gone
  // Destroyed in reverse order: the image, then the stream, then the codec.
  std::unique_ptr<opj_codec_t, TJ2kCodecDeleter> codec_;
  std::unique_ptr<opj_stream_t, TJ2kStreamDeleter> stream_;
  std::unique_ptr<opj_image_t, TJ2kImageDeleter> image_;
};

TJ2kYccTables BuildTables() {
  // The weights in single precision, as the coefficients derive from them.
  const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
  const float crR = 2.0f - 2.0f * kr, cbB = 2.0f - 2.0f * kb;
  const double crG = double(kr) * crR / kg, cbG = double(kb) * cbB / kg;
  TJ2kYccTables t{};
  for (int i = 0; i < 256; ++i) {
    const double d = i - 128;
    t.CrToR[i] = static_cast<int16_t>(std::nearbyint(crR * d));
    t.CbToB[i] = static_cast<int16_t>(std::nearbyint(cbB * d));
    t.CrToG[i] = static_cast<int16_t>(-std::nearbyint(crG * d));
    t.CbToG[i] = static_cast<int16_t>(-std::nearbyint(cbG * d));
  }
  return t;
}

bool HeadIs(TPxStream& s, const uint8_t* want, size_t n) {
  const int64_t pos = s.Position();
  uint8_t got[12];
  const bool ok = s.Read(got, n) == n && std::memcmp(got, want, n) == 0;
  s.SetPosition(pos);
  return ok;
}

}  // namespace

const TJ2kYccTables& J2kYccTables() {
  static const TJ2kYccTables tables = BuildTables();
  return tables;
}

bool IsJp2Stream(TPxStream& s) {
  static const uint8_t box[12] = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  return HeadIs(s, box, sizeof box);
}

bool IsJ2kCodestream(TPxStream& s) {
  static const uint8_t markers[4] = {0xFF, 0x4F, 0xFF, 0x51};
  return HeadIs(s, markers, sizeof markers);
}

void LoadJpeg2000FromStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly,
                            TProgressRec& progress) {
  if (progress.callback) progress.callback(progress.sender, 0);
  Loader(stream, buffer, params, paramsOnly, progress).Run();
}
