// The JPEG 2000 colour spaces that OpenJPEG hands over unconverted (CMYK,
// e-YCC and CIELab), turned into 8-bit blue, green and red the way
// OpenJPEG's own opj_decompress turns them into RGB, so that both tools
// agree on every file. The samples come at their full precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct TJ2kSamples {
  const int32_t* v = nullptr;  // one row of samples
  uint32_t prec = 8;
  bool sgnd = false;
};

// C, M, Y and K (ink amounts) to colour: each channel is 255 times the
// share of paper its ink and the black leave, truncated.
void J2kCmykRowToBgr(const TJ2kSamples cmyk[4], size_t count, uint8_t* bgr);

// e-YCC (extended-gamut YCbCr) to colour at the precision of Y, then the
// top 8 bits of that precision.
void J2kEyccRowToBgr(const TJ2kSamples ycc[3], size_t count, uint8_t* bgr);

// CIELab (D50) to sRGB through Little CMS. The ranges and offsets of L, a
// and b are the ones a JP2 colour specification box states (or the
// defaults it implies); the result is the top 8 bits of 16-bit sRGB.
class TJ2kLabConverter {
 public:
  // params: the nine values OpenJPEG hands over for a CIELab box (space
  // code 14, "DEF" or not, then range and offset of L, a, b, and the
  // illuminant); prec: the precisions of L, a and b.
  TJ2kLabConverter(const uint32_t params[9], const uint32_t prec[3]);
  ~TJ2kLabConverter();
  TJ2kLabConverter(const TJ2kLabConverter&) = delete;
  TJ2kLabConverter& operator=(const TJ2kLabConverter&) = delete;

  // False when Little CMS could not build the transform.
  bool Ready() const { return transform_ != nullptr; }
  void RowToBgr(const TJ2kSamples lab[3], size_t count, uint8_t* bgr);

 private:
  void* transform_ = nullptr;
  double min_[3] = {}, scale_[3] = {};  // value = min + sample * scale
  std::unique_ptr<double[]> labRow_;
  std::unique_ptr<uint16_t[]> rgbRow_;
  size_t capacity_ = 0;
};
