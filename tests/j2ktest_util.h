// Helpers of the JPEG 2000 tests: images built through OpenJPEG with any
// geometry, colour space and precision, encoded into memory, and the reader
// and writer run on memory streams.
#pragma once

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "colourtest_util.h"
#include "core/ioparams.h"
#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/libs/j2kcodec.h"
#include "formats/libs/j2kstream.h"

struct J2kComp {
  uint32_t dx = 1, dy = 1, prec = 8;
  bool sgnd = false;
};

// Encodes an image of width x height whose component c has sample
// value(c, sx, sy) at sample (sx, sy), losslessly, without a colour
// transform. An empty answer means OpenJPEG refused.
inline std::vector<uint8_t> EncodeJ2kImage(uint32_t width, uint32_t height, const std::vector<J2kComp>& comps,
                                           OPJ_COLOR_SPACE space, bool jp2,
                                           const std::function<int32_t(int, uint32_t, uint32_t)>& value) {
  std::vector<opj_image_cmptparm_t> parts(comps.size());
  for (size_t i = 0; i < comps.size(); ++i) {
    parts[i] = {};
    parts[i].dx = comps[i].dx;
    parts[i].dy = comps[i].dy;
    parts[i].w = (width + comps[i].dx - 1) / comps[i].dx;
    parts[i].h = (height + comps[i].dy - 1) / comps[i].dy;
    parts[i].prec = comps[i].prec;
    parts[i].sgnd = comps[i].sgnd;
  }
  opj_image_t* img = opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parts.data(), space);
  img->x0 = img->y0 = 0;
  img->x1 = width;
  img->y1 = height;
  for (size_t i = 0; i < comps.size(); ++i)
    for (uint32_t y = 0; y < parts[i].h; ++y)
      for (uint32_t x = 0; x < parts[i].w; ++x)
        img->comps[i].data[y * parts[i].w + x] = value(static_cast<int>(i), x, y);
  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  cp.tcp_numlayers = 1;
  cp.tcp_rates[0] = 0;
  cp.cp_disto_alloc = 1;
  cp.numresolution = 2;
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  TPxMemoryStream out;
  TJ2kStreamBinding binding;
  binding.stream = &out;
  opj_stream_t* s = CreateJ2kOutputStream(binding);
  const bool ok = opj_setup_encoder(codec, &cp, img) && opj_start_compress(codec, img, s) && opj_encode(codec, s) &&
                  opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(img);
  if (!ok) return {};
  return out.Bytes();
}

struct J2kRun {
  bool aborted = false;
  std::string message, warning;
  TPxBitmap buffer;
  TIOParams params;
  TProgressRec pr;
  J2kRun() {
    pr.aborted = &aborted;
    pr.message = &message;
    pr.warning = &warning;
  }
  void Load(const std::vector<uint8_t>& bytes, bool paramsOnly = false) {
    TPxMemoryStream s(bytes.data(), bytes.size());
    LoadJpeg2000FromStream(s, buffer, params, paramsOnly, pr);
  }
  std::vector<uint8_t> Save(TJ2kContainer container) {
    TPxMemoryStream s;
    SaveJpeg2000ToStream(s, buffer, params, container, pr);
    return s.Bytes();
  }
};

// A 24-bit buffer whose pixels come from colour(x, y).
inline void FillJ2kBuffer(TPxBitmap& b, int w, int h, const std::function<TColorRec(int32_t, int32_t)>& colour) {
  b.AllocateImage(w, h, px24bgr);
  Paint(b, colour);
}

// The marker segment body after the first occurrence of the two-byte
// marker in a codestream (or in the codestream box of a JP2 file).
inline std::vector<uint8_t> J2kSegment(const std::vector<uint8_t>& file, uint8_t marker) {
  for (size_t i = 0; i + 4 <= file.size(); ++i)
    if (file[i] == 0xFF && file[i + 1] == marker) {
      const size_t len = (file[i + 2] << 8) | file[i + 3];
      if (i + 2 + len > file.size()) return {};
      return std::vector<uint8_t>(file.begin() + i + 4, file.begin() + i + 2 + len);
    }
  return {};
}

// A Netpbm file as opj_decompress writes it (comments allowed in the
// header): its magic, size, maxval and the raw sample bytes.
struct J2kPnm {
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  std::vector<uint8_t> raw;
};
inline bool ReadJ2kPnm(const std::filesystem::path& path, J2kPnm& p) {
  std::ifstream f(path, std::ios::binary);
  f >> p.magic;
  auto next = [&] {
    f >> std::ws;
    while (f.peek() == '#') {
      std::string skip;
      std::getline(f, skip);
      f >> std::ws;
    }
    int v = 0;
    f >> v;
    return v;
  };
  p.width = next();
  p.height = next();
  p.maxval = next();
  f.get();
  if (!f || p.maxval <= 0 || p.maxval > 65535 || (p.magic != "P5" && p.magic != "P6")) return false;
  const size_t bytes = (p.maxval > 255 ? 2 : 1) * (p.magic == "P6" ? 3 : 1);
  p.raw.resize(static_cast<size_t>(p.width) * p.height * bytes);
  f.read(reinterpret_cast<char*>(p.raw.data()), static_cast<std::streamsize>(p.raw.size()));
  return static_cast<size_t>(f.gcount()) == p.raw.size();
}

// A JP2 file of width x height whose colour specification box names the
// enumerated colour space given: OpenJPEG writes only sRGB, grey and YCbCr,
// so the box of an sRGB file is patched. Empty when OpenJPEG refused.
inline std::vector<uint8_t> Jp2WithEnumeratedSpace(uint32_t enumerated, uint32_t width, uint32_t height,
                                                   const std::vector<J2kComp>& comps,
                                                   const std::function<int32_t(int, uint32_t, uint32_t)>& value) {
  std::vector<uint8_t> file = EncodeJ2kImage(width, height, comps, OPJ_CLRSPC_SRGB, true, value);
  const std::string tag = "colr";
  auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
  if (at == file.end()) return {};
  const size_t e = static_cast<size_t>(at - file.begin()) + 4 + 3;  // method, precedence, approximation
  for (int i = 0; i < 4; ++i) file[e + i] = static_cast<uint8_t>(enumerated >> (24 - 8 * i));
  return file;
}
