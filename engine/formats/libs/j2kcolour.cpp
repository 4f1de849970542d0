/*
 * Converts rows of integer CMYK, e-YCC or CIELab samples to three bytes per pixel, stored blue,
 * green, red. The first two are plain functions that work pixel by pixel in float and keep no
 * state. CIELab uses an object that sets up its scaling and Little CMS transform once and reuses
 * them for each row, so Ready() must be true before the first row.
 */
#include "formats/libs/j2kcolour.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace {

// Moves the sample's top bit to bit 31 and keeps the highest byte: 12-bit 4095 becomes 0xFFF00000,
// then 255. prec must be 1 to 32, as a shift by 32 is undefined.
uint8_t Top8(int32_t v, uint32_t prec) {
  return static_cast<uint8_t>((static_cast<uint32_t>(v) << (32 - prec)) >> 24);
}

}  // namespace

void J2kCmykRowToBgr(const TJ2kSamples cmyk[4], size_t count, uint8_t* bgr) {
  float unit[4];
  for (int k = 0; k < 4; ++k) unit[k] = 1.0F / static_cast<float>((uint64_t{1} << cmyk[k].prec) - 1);
  for (size_t x = 0; x < count; ++x) {
    float left[4];  // the paper each ink leaves, 0..1
    for (int k = 0; k < 4; ++k) left[k] = 1.0F - static_cast<float>(cmyk[k].v[x]) * unit[k];
    for (int k = 0; k < 3; ++k) {
      const int v = static_cast<int>(255.0F * left[k] * left[3]);
      bgr[3 * x + 2 - k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
  }
}

void J2kEyccRowToBgr(const TJ2kSamples ycc[3], size_t count, uint8_t* bgr) {
  const uint32_t prec = ycc[0].prec;
  const int flip = 1 << (prec - 1), top = static_cast<int>((uint64_t{1} << prec) - 1);
  // The clamp must come before Top8, which drops bits above prec: an 8-bit 300 would wrap to 44
  // instead of stopping at 255.
  auto channel = [&](float v) { return Top8(std::clamp(static_cast<int>(v), 0, top), prec); };
  for (size_t x = 0; x < count; ++x) {
    const float y = static_cast<float>(ycc[0].v[x]);
    const float cb = static_cast<float>(ycc[1].sgnd ? ycc[1].v[x] : ycc[1].v[x] - flip);
    const float cr = static_cast<float>(ycc[2].sgnd ? ycc[2].v[x] : ycc[2].v[x] - flip);
    bgr[3 * x + 2] = channel(y - 0.0000368F * cb + 1.40199F * cr + 0.5F);
    bgr[3 * x + 1] = channel(1.0003F * y - 0.344125F * cb - 0.7141128F * cr + 0.5F);
    bgr[3 * x] = channel(0.999823F * y + 1.77204F * cb - 0.000008F * cr + 0.5F);
  }
}

TJ2kLabConverter::TJ2kLabConverter(const uint32_t params[9], const uint32_t prec[3]) {
  constexpr uint32_t kDefault = 0x44454600;  // "DEF": the box states no ranges
  double range[3], offset[3];
  if (params[1] == kDefault) {
    range[0] = 100, range[1] = 170, range[2] = 200;
    offset[0] = 0;
    offset[1] = std::pow(2.0, prec[1] - 1.0);
    offset[2] = std::pow(2.0, prec[2] - 2.0) + std::pow(2.0, prec[2] - 3.0);
  } else {
    for (int k = 0; k < 3; ++k) {
      range[k] = params[2 + 2 * k];
      offset[k] = params[3 + 2 * k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    const double steps = std::pow(2.0, prec[k]) - 1;
    // Makes a sample equal to the offset come out as 0: 8-bit a with range 170 and offset 128
    // starts at -85.33 and rises by 0.667 per step.
    min_[k] = -(range[k] * offset[k]) / steps;
    scale_[k] = range[k] / steps;
  }
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  if (lab && srgb) transform_ = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
  if (lab) cmsCloseProfile(lab);
  if (srgb) cmsCloseProfile(srgb);
}

TJ2kLabConverter::~TJ2kLabConverter() {
  if (transform_) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void TJ2kLabConverter::RowToBgr(const TJ2kSamples lab[3], size_t count, uint8_t* bgr) {
  // The buffers only grow, so rows of equal width allocate once.
  if (count > capacity_) {
    labRow_ = std::make_unique<double[]>(3 * count);
    rgbRow_ = std::make_unique<uint16_t[]>(3 * count);
    capacity_ = count;
  }
  for (size_t x = 0; x < count; ++x)
    for (int k = 0; k < 3; ++k) labRow_[3 * x + k] = min_[k] + static_cast<double>(lab[k].v[x]) * scale_[k];
  cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), labRow_.get(), rgbRow_.get(), static_cast<cmsUInt32Number>(count));
  for (size_t x = 0; x < count; ++x)
    for (int k = 0; k < 3; ++k) bgr[3 * x + 2 - k] = static_cast<uint8_t>(rgbRow_[3 * x + k] >> 8);
}
