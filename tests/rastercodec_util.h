// Shared pieces of the PCX, Targa, PNM, icon and WBMP codec tests: a
// progress record with its outcome, pixel access whatever the buffer's
// format, byte builders, and decoding by Pillow or ImageMagick.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/pxbitmap.h"
#include "core/pxdefs.h"
#include "core/pxmask.h"

// The abort flag and message of one codec call.
struct CodecOutcome {
  bool aborted = false;
  std::string message;
  TProgressRec pr;
  CodecOutcome() {
    pr.aborted = &aborted;
    pr.message = &message;
  }
};

// Red, green, blue of pixel (x, y) of a px1bit or px24bgr buffer.
struct Rgb3 {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb3&, const Rgb3&) = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgb3& c) {
  return os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}
inline Rgb3 PixelAt(TPxBitmap& b, int x, int y) {
  const uint8_t* row = b.RowPointer(y);
  if (b.PixelFormat() == px1bit) {
    const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    return {v, v, v};
  }
  return {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
}
inline void SetPixel(TPxBitmap& b, int x, int y, Rgb3 c) {
  uint8_t* row = b.RowPointer(y);
  row[3 * x] = c.b;
  row[3 * x + 1] = c.g;
  row[3 * x + 2] = c.r;
}

inline void PutLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline uint32_t GetLe(const std::vector<uint8_t>& v, size_t at, int bytes) {
  uint32_t x = 0;
  for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | v.at(at + i);
  return x;
}

// An image as an independent decoder gives it: red, green, blue, alpha.
struct RgbaImage {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  Rgb3 At(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  uint8_t AlphaAt(int x, int y) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
};

// Decodes a file with Pillow ("pil") or ImageMagick ("im"); frame picks an
// image of a multi-image file (an icon's directory entry). False when the
// tool cannot read the file.
inline bool ReferenceDecode(const std::string& tool, const std::filesystem::path& file, RgbaImage& out, int frame = 0) {
  static const char* kScript = R"PY(
import subprocess, sys
tool, src, dst, frame = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
if tool == "pil":
    from PIL import Image
    im = Image.open(src)
    if hasattr(im, "ico"):
        im = im.ico.frame(frame)
    elif frame:
        im.seek(frame)
    im.load()
    im = im.convert("RGBA")
    w, h, data = im.width, im.height, im.tobytes()
else:
    spec = "%s[%d]" % (src, frame)
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", spec], capture_output=True, check=True).stdout.split()
    w, h = int(size[0]), int(size[1])
    data = subprocess.run(["/usr/bin/convert", spec, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
with open(dst, "wb") as f:
    f.write(b"%d %d\n" % (w, h) + data)
)PY";
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("pxm-ref-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "decode.py", result = dir / "decoded.raw";
  if (!fs::exists(script)) std::ofstream(script) << kScript;
  fs::remove(result);
  const std::string cmd = "/usr/bin/python3 '" + script.string() + "' " + tool + " '" + file.string() + "' '" +
                          result.string() + "' " + std::to_string(frame) + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return false;
  std::ifstream f(result, std::ios::binary);
  f >> out.width >> out.height;
  f.get();
  out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
  f.read(reinterpret_cast<char*>(out.rgba.data()), static_cast<std::streamsize>(out.rgba.size()));
  return f && out.width > 0;
}
