// Helpers of the corpus tests: pictures as red-green-blue pixels, the PPM
// files the reference decoders write, and a temporary folder of reference
// pictures made once per test suite by a Python script.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/pxbitmap.h"

struct TCorpusRgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // red, green, blue, top row first
};

inline bool ReadCorpusPpm(const std::filesystem::path& path, TCorpusRgb& out) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> out.width >> out.height >> maxval;
  f.get();
  if (!f || magic != "P6" || maxval != 255) return false;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 3);
  f.read(reinterpret_cast<char*>(out.pixels.data()), static_cast<std::streamsize>(out.pixels.size()));
  return static_cast<size_t>(f.gcount()) == out.pixels.size();
}

// The largest channel difference to the closest reference of the same
// size; -1 when none has that size.
inline int ClosestCorpusDifference(const TCorpusRgb& ours, const std::vector<TCorpusRgb>& refs) {
  int best = -1;
  for (const TCorpusRgb& r : refs) {
    if (r.width != ours.width || r.height != ours.height || r.pixels.size() != ours.pixels.size()) continue;
    int worst = 0;
    for (size_t i = 0; i < r.pixels.size(); ++i) worst = std::max(worst, std::abs(ours.pixels[i] - r.pixels[i]));
    if (best < 0 || worst < best) best = worst;
  }
  return best;
}

// The pixels of a px1bit or px24bgr buffer.
inline TCorpusRgb CorpusRgbOf(TPxBitmap& buffer) {
  TCorpusRgb out;
  if (!buffer.HasPixels()) return out;
  out.width = buffer.Width();
  out.height = buffer.Height();
  out.pixels.reserve(static_cast<size_t>(out.width) * out.height * 3);
  for (int y = 0; y < out.height; ++y) {
    const uint8_t* row = buffer.RowPointer(y);
    for (int x = 0; x < out.width; ++x) {
      if (buffer.PixelFormat() == px1bit) {
        const uint8_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        out.pixels.insert(out.pixels.end(), {v, v, v});
      } else {
        out.pixels.insert(out.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
      }
    }
  }
  return out;
}

// How the files of a corpus compare with the reference decoders, printed
// after the run: "tiff: 230 match, 3 tolerance, 15 refused by every
// reader". A file matches when it loads within 1 of a reference (or, for a
// test that compares otherwise, as the test says it agrees); it is in
// tolerance when it loads further off (a conversion known to differ);
// files no reference reads are counted apart, loaded or refused. Files
// refused though a reference reads them are named in the line.
struct TCorpusAgreement {
  int match = 0, tolerance = 0, readAlone = 0, refusedByAll = 0, refusedAlone = 0;
  std::vector<std::string> refusedAloneFiles;
  // diff: ClosestCorpusDifference for a loaded file; hasReference: some
  // reference decoder read the file.
  void Count(bool loaded, int diff, bool hasReference, const std::string& file = {}) {
    CountAgreeing(loaded, hasReference, diff >= 0 && diff <= 1, file);
  }
  // agrees: the test's own comparison found the file's pixels in a reference.
  void CountAgreeing(bool loaded, bool hasReference, bool agrees, const std::string& file = {}) {
    if (!loaded && hasReference) refusedAloneFiles.push_back(file);
    if (!loaded) ++(hasReference ? refusedAlone : refusedByAll);
    else if (!hasReference) ++readAlone;
    else if (agrees) ++match;
    else ++tolerance;
  }
  std::string Line(const std::string& format) const {
    std::string line = format + ": " + std::to_string(match) + " match, " + std::to_string(tolerance) + " tolerance";
    if (readAlone) line += ", " + std::to_string(readAlone) + " read by no reference";
    line += ", " + std::to_string(refusedByAll) + " refused by every reader";
    if (refusedAlone) line += ", " + std::to_string(refusedAlone) + " refused though a reference reads them";
    for (size_t i = 0; i < refusedAloneFiles.size(); ++i)
      line += (i ? ", " : " (") + refusedAloneFiles[i] + (i + 1 == refusedAloneFiles.size() ? ")" : "");
    return line;
  }
  // Prints the line; with everyReadFileLoads, a file some reference reads
  // and the engine refuses fails the test.
  void Report(const std::string& format, bool everyReadFileLoads = true) const {
    std::printf("%s\n", Line(format).c_str());
    std::fflush(stdout);
    if (everyReadFileLoads) {
      EXPECT_EQ(refusedAlone, 0) << Line(format);
    }
  }
};

// A temporary folder filled by running a Python script (under Debian's own
// interpreter, which has Pillow) with the source and the folder as its
// arguments; removed with the object.
class TReferenceFolder {
 public:
  TReferenceFolder(const std::string& tag, const char* script, const std::filesystem::path& source)
      : dir_(std::filesystem::temp_directory_path() / ("pxm-" + tag + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "ref.py") << script;
    const std::string cmd =
        "/usr/bin/python3 '" + (dir_ / "ref.py").string() + "' '" + source.string() + "' '" + dir_.string() + "'";
    made_ = std::system(cmd.c_str()) == 0;
  }
  ~TReferenceFolder() { std::filesystem::remove_all(dir_); }
  TReferenceFolder(const TReferenceFolder&) = delete;
  TReferenceFolder& operator=(const TReferenceFolder&) = delete;

  bool Made() const { return made_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool made_ = false;
};
