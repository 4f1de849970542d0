// Every finding the fuzz targets made on a whole file, kept in
// fuzz/regressions/fuzz_<format>/, loaded the way the converter loads files:
// it ends in a picture or a reason, and the decode holds no more memory
// than the file's data vouches for. (The fuzz script replays the same files
// through their targets; this runs them in every build, the sanitizer build
// included.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/imageio.h"
#include "core/imagelimits.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> KeptFindings() {
  std::vector<fs::path> files;
  const fs::path root = PXM_FUZZ_REGRESSIONS_DIR;
  // Targets that take a whole file; the row decoders' inputs are no files.
  for (const char* target : {"fuzz_bmp", "fuzz_gif", "fuzz_ico", "fuzz_j2k", "fuzz_jpeg", "fuzz_pcx", "fuzz_png",
                             "fuzz_pnm", "fuzz_tga", "fuzz_tiff", "fuzz_wbmp", "fuzz_detect"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root / target, ec))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

TEST(FuzzRegressions, KeptFindingsLoadWithinTheirBudget) {
  const std::vector<fs::path> files = KeptFindings();
  ASSERT_FALSE(files.empty()) << "no kept findings under " << PXM_FUZZ_REGRESSIONS_DIR;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TPxMemoryStream stream(bytes.data(), bytes.size());
    TImageIO io;
    io.LoadImageStream(stream);
    EXPECT_TRUE(!io.Aborted() || !io.ErrorMessage().empty()) << file << ": failed without a reason";
    EXPECT_LE(io.LastDecodePeakBytes(), PxAllowedBytesFor(static_cast<int64_t>(bytes.size()))) << file;
  }
}

}  // namespace
