// EXIF and IPTC through a JPEG load and save: the APP1 block is read by the
// TIFF reader into the EXIF fields, rebuilt by the TIFF writer, and a JPEG
// converted to JPEG keeps its camera, date and exposure data and its IPTC
// records.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/imageio.h"
#include "core/ioparams.h"
#include "core/pxbitmap.h"
#include "core/pxstream.h"
#include "formats/jpegexif.h"

namespace {

const std::filesystem::path kJpeg = std::filesystem::path(PXM_CORPUS_DIR) / "jpeg";

// Saves what io holds as a JPEG and loads it into back.
void SaveAndReload(TImageIO& io, TImageIO& back) {
  TPxMemoryStream saved;
  io.SaveJpegStream(saved);
  ASSERT_FALSE(io.Aborted());
  saved.SetPosition(0);
  back.LoadJpegStream(saved);
  ASSERT_FALSE(back.Aborted());
}

TEST(TiffJpegExif, CameraDataSurvivesAJpegToJpegConversion) {
  TImageIO first;
  first.LoadJpegFile((kJpeg / "jpeg-decoder/ycck.jpg").string());
  ASSERT_FALSE(first.Aborted());
  TIOParams& a = first.Params();
  ASSERT_TRUE(a.ExifPresent);
  EXPECT_EQ(a.ExifMake, "Canon");
  EXPECT_EQ(a.ExifModel, "Canon EOS 300D DIGITAL");
  EXPECT_EQ(a.ExifDateTimeOriginal, "2004:03:20 14:54:55");
  EXPECT_EQ(a.ExifVersion, "0221");
  EXPECT_DOUBLE_EQ(a.ExifCompressedBitsPerPixel, 3.0);
  // The second directory holds the thumbnail, an old-style JPEG page,
  // decoded when asked for.
  std::string why;
  const std::unique_ptr<TPxBitmap> thumb = DecodeExifThumbnail(a, &why);
  ASSERT_NE(thumb, nullptr) << why;
  EXPECT_GT(thumb->Width(), 0);
  EXPECT_LE(thumb->Width(), 160);

  TImageIO second;
  SaveAndReload(first, second);
  const TIOParams& b = second.Params();
  EXPECT_TRUE(b.ExifPresent);
  EXPECT_EQ(b.ExifMake, a.ExifMake);
  EXPECT_EQ(b.ExifModel, a.ExifModel);
  EXPECT_EQ(b.ExifDateTime, a.ExifDateTime);
  EXPECT_EQ(b.ExifDateTimeOriginal, a.ExifDateTimeOriginal);
  EXPECT_EQ(b.ExifVersion, a.ExifVersion);
  EXPECT_NEAR(b.ExifExposureTime, a.ExifExposureTime, 1e-6);
  EXPECT_NEAR(b.ExifFNumber, a.ExifFNumber, 1e-6);
  EXPECT_NEAR(b.ExifShutterSpeedValue, a.ExifShutterSpeedValue, 1e-5);
  EXPECT_EQ(b.ExifIsoSpeedRatings, a.ExifIsoSpeedRatings);
  EXPECT_EQ(b.ExifFlash, a.ExifFlash);
}

TEST(TiffJpegExif, IptcRecordsSurviveAJpegToJpegConversion) {
  TImageIO first;
  first.LoadJpegFile((kJpeg / "image-rs/iptc.jpg").string());
  ASSERT_FALSE(first.Aborted());
  ASSERT_GT(first.Params().IptcInfo.Count(), 0);
  first.Params().IptcInfo.IptcChanged = true;  // rebuilt from the records, not copied
  TImageIO second;
  SaveAndReload(first, second);
  // The same datasets in the same order (the record-version dataset 2:00
  // is the encoder's own).
  auto datasets = [](const TPxIptcList& list) {
    std::vector<std::tuple<int, int, std::vector<uint8_t>>> out;
    for (int i = 0; i < list.Count(); ++i)
      if (!(list.Item(i).record == 2 && list.Item(i).dataset == 0))
        out.emplace_back(list.Item(i).record, list.Item(i).dataset, list.Item(i).data);
    return out;
  };
  EXPECT_EQ(datasets(second.Params().IptcInfo), datasets(first.Params().IptcInfo));
}

TEST(TiffJpegExif, ExifAddedToAJpegWithoutIt) {
  TPxBitmap picture;
  picture.AllocateImage(16, 8, px24bgr);
  TImageIO io;
  io.AttachBuffer(&picture);
  TIOParams& p = io.Params();
  p.ExifPresent = true;
  p.ExifMake = "Maker";
  p.ExifExposureBiasValue = -1.5;
  p.ExifResolutionX = 240;
  p.ExifResolutionY = 240;
  TImageIO back;
  SaveAndReload(io, back);
  EXPECT_TRUE(back.Params().ExifPresent);
  EXPECT_EQ(back.Params().ExifMake, "Maker");
  EXPECT_DOUBLE_EQ(back.Params().ExifExposureBiasValue, -1.5);
}

}  // namespace
