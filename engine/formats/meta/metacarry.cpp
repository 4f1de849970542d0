/*
 * Readies the record's EXIF and ICC data for a writer. ExifTreeForSave parses the EXIF block into
 * a tree and patches size and resolution there, so the record's own bytes stay as loaded;
 * ExifBlockForSave turns that tree back into bytes. The size and colour space checks stand alone
 * and keep no state.
 */
#include "formats/meta/metacarry.h"

#include <cstring>

#include "core/ioparams.h"
#include "core/progress.h"

namespace {

constexpr uint16_t kXResolution = 282, kYResolution = 283, kResolutionUnit = 296;
constexpr uint16_t kPixelXDimension = 40962, kPixelYDimension = 40963;
constexpr uint16_t kInch = 2;
constexpr size_t kIccHeader = 128;
constexpr size_t kIccColourSpaceAt = 16;

}  // namespace

bool ExifTreeForSave(const TIOParams& p, int32_t width, int32_t height, TExifTree& tree) {
  if (p.ExifBlock.empty() || !ParseExifTree(p.ExifBlock.data(), p.ExifBlock.size(), tree)) return false;
  if (width > 0 && height > 0) {
    PatchExifNumber(tree.exif, kPixelXDimension, static_cast<uint32_t>(width));
    PatchExifNumber(tree.exif, kPixelYDimension, static_cast<uint32_t>(height));
  }
  // Both resolutions must be positive, and the block must already hold at least one of the two
  // tags; otherwise its resolution and unit stay as they were.
  if (p.ResolutionX > 0 && p.ResolutionY > 0 &&
      (tree.main.Find(kXResolution) || tree.main.Find(kYResolution))) {
    PatchExifRational(tree.main, kXResolution, static_cast<uint32_t>(p.ResolutionX), 1);
    PatchExifRational(tree.main, kYResolution, static_cast<uint32_t>(p.ResolutionY), 1);
    PatchExifNumber(tree.main, kResolutionUnit, kInch);
  }
  return true;
}

std::vector<uint8_t> ExifBlockForSave(const TIOParams& p, int32_t width, int32_t height) {
  TExifTree tree;
  if (!ExifTreeForSave(p, width, height, tree)) return {};
  return LayoutExifTree(tree);
}

bool MetadataBlockFits(uint64_t size, const std::string& what, TProgressRec& pr) {
  // A block of exactly kMaxMetadataBlock bytes still fits.
  if (size <= kMaxMetadataBlock) return true;
  pr.Warn("The " + what + " of " + std::to_string(size) + " bytes is larger than " +
          std::to_string(kMaxMetadataBlock >> 20) + " MiB and is left out");
  return false;
}

bool IccProfileIs(const std::vector<uint8_t>& profile, const char* space) {
  // The length test comes first so that the compare of bytes 16 to 19 stays inside the profile.
  // All four characters count, including the blank in "RGB ".
  return profile.size() >= kIccHeader && std::memcmp(profile.data() + kIccColourSpaceAt, space, 4) == 0;
}

bool IccProfileFits(const std::vector<uint8_t>& profile, bool grey) {
  return IccProfileIs(profile, grey ? "GRAY" : "RGB ");
}
