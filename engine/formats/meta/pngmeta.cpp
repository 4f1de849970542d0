/*
 * Moves EXIF, ICC and XMP blocks between libpng's info structure and the parameter record. Reading
 * fills just the fields that are still empty, so it can run again after libpng has read more
 * chunks. Writing takes the patched EXIF block and the colour space check from metacarry and
 * leaves the record unchanged.
 */
#include "formats/meta/pngmeta.h"

#include <cstring>
#include <vector>

#include "core/ioparams.h"
#include "formats/meta/metacarry.h"

namespace {

constexpr char kXmpKey[] = "XML:com.adobe.xmp";

}  // namespace

void ReadPngMetadata(png_structp png, png_infop info, TIOParams& p) {
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (p.ExifBlock.empty() && png_get_eXIf_1(png, info, &exifLength, &exif) && exif && exifLength > 0)
    p.ExifBlock.assign(exif, exif + exifLength);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (p.IccProfile.empty() && png_get_iCCP(png, info, &name, &compression, &profile, &profileLength) && profile)
    p.IccProfile.assign(profile, profile + profileLength);
  png_textp text = nullptr;
  const int count = png_get_text(png, info, &text, nullptr);
  // The first matching entry with text in it wins, since a filled packet ends the loop.
  for (int i = 0; i < count && p.XmpPacket.empty(); ++i) {
    if (!text[i].key || std::strcmp(text[i].key, kXmpKey) != 0 || !text[i].text) continue;
    // libpng keeps the length of iTXt text in itxt_length and that of tEXt and zTXt in
    // text_length; the compression value tells them apart.
    const size_t length = text[i].compression >= PNG_ITXT_COMPRESSION_NONE ? text[i].itxt_length : text[i].text_length;
    p.XmpPacket.assign(text[i].text, text[i].text + length);
  }
}

void PutPngMetadata(png_structp png, png_infop info, const TIOParams& p, int32_t width, int32_t height, bool grey) {
  if (IccProfileFits(p.IccProfile, grey)) {
    // A profile libpng finds fault with is left out, not the whole file.
    png_set_benign_errors(png, 1);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, p.IccProfile.data(),
                 static_cast<png_uint_32>(p.IccProfile.size()));
    png_set_benign_errors(png, 0);
  }
  std::vector<uint8_t> exif = ExifBlockForSave(p, width, height);
  // A block that does not parse comes back empty and is then written with its original bytes,
  // unpatched.
  if (exif.empty()) exif = p.ExifBlock;
  if (!exif.empty()) png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  if (!p.XmpPacket.empty()) {
    std::vector<char> packet(p.XmpPacket.begin(), p.XmpPacket.end());
    // libpng finds the end of the text by its zero byte, which the packet is not sure to have.
    packet.push_back('\0');
    png_text t{};
    t.compression = PNG_ITXT_COMPRESSION_NONE;
    t.key = const_cast<png_charp>(kXmpKey);
    t.text = packet.data();
    t.itxt_length = p.XmpPacket.size();
    t.lang = const_cast<png_charp>("");
    t.lang_key = const_cast<png_charp>("");
    png_set_text(png, info, &t, 1);
  }
}
