// Process-wide LZW coder slots. The application installs its GIF and TIFF
// LZW coders here at start; every new parameter record copies the slots, so
// the codecs call whatever coder the record carries.
#pragma once

#include <cstddef>
#include <cstdint>

class TPxStream;

// GIF decoder: the stream is positioned at the minimum-code-size byte;
// fills width * height palette indexes, de-interlacing when asked.
using TGifLzwDecoder = void (*)(TPxStream& stream, int32_t height, int32_t width, uint8_t* indexes,
                                bool interlaced);
// GIF encoder: writes the minimum-code-size byte and the data sub-blocks of
// width * height indexes of bitsPerPixel bits, interlacing when asked.
using TGifLzwEncoder = void (*)(TPxStream& stream, int32_t height, int32_t width, int32_t bitsPerPixel,
                                const uint8_t* indexes, bool interlaced);

// TIFF decoder: decodes one row of rowSize bytes from a strip's data; the
// coder keeps its position in *state (null before the first row).
using TTiffLzwDecoder = const uint8_t* (*)(const uint8_t* data, size_t dataLength, int32_t rowSize,
                                           void** state);
// TIFF encoder: encodes count bytes of one row into out; *state carries the
// coder between rows (null before the first row).
using TTiffLzwEncoder = void (*)(const uint8_t* row, int32_t count, TPxStream* out, void** state);

extern TGifLzwDecoder DefaultGifLzwDecoder;
extern TGifLzwEncoder DefaultGifLzwEncoder;
extern TTiffLzwDecoder DefaultTiffLzwDecoder;
extern TTiffLzwEncoder DefaultTiffLzwEncoder;
