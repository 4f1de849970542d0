// The EXIF fields of the parameter record, each named after the EXIF/TIFF
// tag it mirrors (tag numbers in the comments). A value-initialised
// TExifData is the cleared state: every string empty, every number 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct TExifData {
  // EXIF data was read (JPEG APP1 or a TIFF EXIF directory) and is to be
  // written back by the JPEG writer.
  bool ExifPresent = false;

  std::string ExifImageDescription;           // 270
  std::string ExifMake;                       // 271
  std::string ExifModel;                      // 272
  int32_t ExifOrientation = 0;                // 274
  double ExifResolutionX = 0;                 // 282
  double ExifResolutionY = 0;                 // 283
  int32_t ExifResolutionUnit = 0;             // 296: 2 inch, 3 centimetre
  std::string ExifSoftware;                   // 305
  std::string ExifDateTime;                   // 306
  std::array<double, 2> ExifWhitePoint{};     // 318
  std::array<double, 6> ExifPrimaryChromaticities{};  // 319
  std::array<double, 3> ExifYCbCrCoefficients{};      // 529
  int32_t ExifYCbCrPositioning = 0;           // 531
  std::array<double, 6> ExifReferenceBlackWhite{};    // 532
  std::string ExifCopyright;                  // 33432
  double ExifExposureTime = 0;                // 33434
  double ExifFNumber = 0;                     // 33437
  int32_t ExifExposureProgram = 0;            // 34850
  std::array<int32_t, 2> ExifIsoSpeedRatings{};       // 34855
  std::string ExifVersion;                    // 36864
  std::string ExifDateTimeOriginal;           // 36867
  std::string ExifDateTimeDigitized;          // 36868
  double ExifCompressedBitsPerPixel = 0;      // 37122
  double ExifShutterSpeedValue = 0;           // 37377
  double ExifApertureValue = 0;               // 37378
  double ExifBrightnessValue = 0;             // 37379
  double ExifExposureBiasValue = 0;           // 37380
  double ExifMaxApertureValue = 0;            // 37381
  double ExifSubjectDistance = 0;             // 37382
  int32_t ExifMeteringMode = 0;               // 37383
  int32_t ExifLightSource = 0;                // 37384
  int32_t ExifFlash = 0;                      // 37385
  double ExifFocalLength = 0;                 // 37386
  std::string ExifUserComment;                // 37510, the text after its 8-byte character code
  std::string ExifUserCommentCode;            // 37510, that character code
  std::string ExifSubsecTime;                 // 37520
  std::string ExifSubsecTimeOriginal;         // 37521
  std::string ExifSubsecTimeDigitized;        // 37522
  std::string ExifFlashPixVersion;            // 40960
  int32_t ExifColorSpace = 0;                 // 40961
  int32_t ExifPixelXDimension = 0;            // 40962
  int32_t ExifPixelYDimension = 0;            // 40963
  std::string ExifRelatedSoundFile;           // 40964
  double ExifFocalPlaneXResolution = 0;       // 41486
  double ExifFocalPlaneYResolution = 0;       // 41487
  int32_t ExifFocalPlaneResolutionUnit = 0;   // 41488
  double ExifExposureIndex = 0;               // 41493
  int32_t ExifSensingMethod = 0;              // 41495
  int32_t ExifFileSource = 0;                 // 41728
  int32_t ExifSceneType = 0;                  // 41729

  // Element access to the multi-value fields for codecs that walk a tag's
  // values by position: an index out of range reads 0 and writes nothing.
  double GetExifWhitePoint(int i) const { return At(ExifWhitePoint, i); }
  void SetExifWhitePoint(int i, double v) { Put(ExifWhitePoint, i, v); }
  double GetExifPrimaryChromaticities(int i) const { return At(ExifPrimaryChromaticities, i); }
  void SetExifPrimaryChromaticities(int i, double v) { Put(ExifPrimaryChromaticities, i, v); }
  double GetExifYCbCrCoefficients(int i) const { return At(ExifYCbCrCoefficients, i); }
  void SetExifYCbCrCoefficients(int i, double v) { Put(ExifYCbCrCoefficients, i, v); }
  double GetExifReferenceBlackWhite(int i) const { return At(ExifReferenceBlackWhite, i); }
  void SetExifReferenceBlackWhite(int i, double v) { Put(ExifReferenceBlackWhite, i, v); }
  int32_t GetExifIsoSpeedRatings(int i) const { return At(ExifIsoSpeedRatings, i); }
  void SetExifIsoSpeedRatings(int i, int32_t v) { Put(ExifIsoSpeedRatings, i, v); }

 private:
  template <typename T, size_t N>
  static T At(const std::array<T, N>& a, int i) {
    return i >= 0 && static_cast<size_t>(i) < N ? a[static_cast<size_t>(i)] : T{};
  }
  template <typename T, size_t N>
  static void Put(std::array<T, N>& a, int i, T v) {
    if (i >= 0 && static_cast<size_t>(i) < N) a[static_cast<size_t>(i)] = v;
  }
};
