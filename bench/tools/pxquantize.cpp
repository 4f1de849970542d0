// Command-line companion of the quantizer benchmark, for comparing whole
// runs with other programs on the same file:
//   pxquantize picture WIDTH HEIGHT OUT.ppm   writes the benchmark picture
//   pxquantize reduce IN.ppm COLORS OUT.ppm   ReduceColors on a binary PPM
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "processing/quantizer.h"
#include "../testpicture.h"

namespace {

// Either paints the benchmark picture or reduces the colours of a PPM, as the first argument says,
// and writes the result as a binary PPM. Both ways fill the one bitmap that main sets up, and both
// end in WritePpm. The file holds red, green, blue while the bitmap holds blue, green, red, so
// reading and writing each swap the outer two bytes of a pixel. The exit status is 0 on success, 1
// when a file cannot be read or written and 2 for wrong arguments.
bool WritePpm(TPxBitmap& picture, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  int32_t width = picture.Width(), height = picture.Height();
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::string rgb(static_cast<size_t>(width) * 3, '\0');
  bool ok = true;
  for (int32_t y = 0; y < height && ok; ++y) {
    const uint8_t* p = picture.RowPointer(y);
    for (int32_t x = 0; x < width; ++x) {
      rgb[3 * x] = static_cast<char>(p[3 * x + 2]);
      rgb[3 * x + 1] = static_cast<char>(p[3 * x + 1]);
      rgb[3 * x + 2] = static_cast<char>(p[3 * x]);
    }
    ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  }
  // fclose comes first in the test so that the file is closed even after a failed write. Its own
  // result counts too, since buffered data may only reach the disk here.
  return std::fclose(f) == 0 && ok;
}

// Reads a binary PPM with maxval 255 and no comments.
bool ReadPpm(const char* path, TPxBitmap& picture) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  int width = 0, height = 0, maxval = 0;
  // The final fgetc takes the single whitespace byte after maxval. Skipping more whitespace would
  // eat pixel bytes that happen to be 10 or 32.
  bool ok = std::fscanf(f, "P6 %d %d %d", &width, &height, &maxval) == 3 && maxval == 255 && width > 0 &&
            height > 0 && std::fgetc(f) != EOF;
  if (ok) {
    picture.AllocateImage(width, height, px24bgr);
    std::string rgb(static_cast<size_t>(width) * 3, '\0');
    for (int32_t y = 0; y < height && ok; ++y) {
      // A short read ends the loop after this row and returns false with the picture partly
      // filled, so the caller must not use it.
      ok = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size();
      uint8_t* p = picture.RowPointer(y);
      for (int32_t x = 0; x < width; ++x) {
        p[3 * x] = static_cast<uint8_t>(rgb[3 * x + 2]);
        p[3 * x + 1] = static_cast<uint8_t>(rgb[3 * x + 1]);
        p[3 * x + 2] = static_cast<uint8_t>(rgb[3 * x]);
      }
    }
    picture.FlushRows();
  }
  std::fclose(f);
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: pxquantize picture WIDTH HEIGHT OUT.ppm | reduce IN.ppm COLORS OUT.ppm\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  TPxBitmap picture;
  // Both settings are made before either branch allocates the image.
  picture.MemoryThreshold = std::numeric_limits<int64_t>::max();
  picture.SetLocation(pxInMemory);
  if (std::strcmp(argv[1], "picture") == 0) {
    PaintTestPicture(picture, std::atoi(argv[2]), std::atoi(argv[3]));
  } else if (std::strcmp(argv[1], "reduce") == 0) {
    // Leaving here happens before WritePpm opens the output, so an existing output file keeps its
    // contents.
    if (!ReadPpm(argv[2], picture)) {
      std::fprintf(stderr, "cannot read %s\n", argv[2]);
      return 1;
    }
    ReduceColors(picture, std::atoi(argv[3]), nullptr);
  } else {
    return Usage();
  }
  if (!WritePpm(picture, argv[4])) {
    std::fprintf(stderr, "cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
