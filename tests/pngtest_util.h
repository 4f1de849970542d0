// Checks of a written PNG file by other programs: Debian's pngcheck and
// Pillow.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratchdir.h"

// Runs pngcheck and Pillow on the file; Pillow's RGBA bytes come back.
inline bool CheckedByOthers(const std::vector<uint8_t>& file, std::vector<uint8_t>& rgba, std::string& why) {
  ScratchDir dir;
  const auto png = dir / "w.png", raw = dir / "w.rgba";
  std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  if (std::system(("/usr/bin/pngcheck -q '" + png.string() + "' >/dev/null").c_str()) != 0) {
    why = "pngcheck rejects the file";
    return false;
  }
  // 16-bit grey comes back as Pillow's mode I, whose own conversion clips:
  // the writer stores v as v x 257, so dividing by 257 gives v again.
  const std::string py = "from PIL import Image; import sys; im = Image.open(sys.argv[1]); "
                         "im = im.point(lambda v: v * (1 / 257)) if im.mode.startswith('I') else im; "
                         "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())";
  if (std::system(("/usr/bin/python3 -c \"" + py + "\" '" + png.string() + "' '" + raw.string() + "'").c_str()) != 0) {
    why = "Pillow cannot read the file";
    return false;
  }
  std::ifstream f(raw, std::ios::binary);
  rgba.assign(std::istreambuf_iterator<char>(f), {});
  return true;
}

