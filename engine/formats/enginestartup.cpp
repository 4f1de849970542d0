#include "formats/enginestartup.h"

#include <mutex>

#include "core/lzwslots.h"
#include "formats/formattable.h"
#include "formats/raster/giflzw.h"
#include "formats/tiff/tifflzw.h"

void StartImageEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterBuiltInFormats();
    DefaultGifLzwDecoder = GifLzwDecode;
    DefaultGifLzwEncoder = GifLzwEncode;
    DefaultTiffLzwDecoder = DecodeLzwRow;
    DefaultTiffLzwEncoder = EncodeLzwRow;
  });
}
