// GIF files: one frame of a GIF87a or GIF89a file into the image buffer
// (with its placement, timing, transparency and the file's comments), and a
// single-frame GIF written from the buffer. The LZW coding of the pixels is
// done by the coder in the record's slot, or the process-wide one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TPxStream;
class TPxBitmap;
class TPxMask;
class TIOParams;
struct TProgressRec;

// Reads the frame numbered GifFrameIndex (0 first) from the stream
// position. frameCount and GifImageCount receive the number of frames in
// the file; a frame index beyond the last leaves the buffer alone. Unless
// noMask, mask receives an 8-bit plane of the frame's size (0 transparent,
// 255 opaque). A frame with a black-then-white two-colour table loads as
// px1bit, any other as px24bgr. With paramsOnly only the record is filled.
// Bad or cut-off data sets the abort flag with a message; a frame the
// decoder rejects leaves the buffer as it was.
void ReadGif(TPxStream& stream, TPxBitmap& buffer, int32_t& frameCount, bool noMask, std::unique_ptr<TPxMask>& mask,
             bool paramsOnly, TProgressRec& progress, TIOParams& params);

// Writes the buffer (px24bgr or px1bit) as a complete single-frame GIF at
// the stream position: SampleBits 1, 4 or 8 bits per pixel, GifVersion,
// GifInterlaced, transparency from the alpha plane or from
// GifHasTransparentColor/GifTransparentColor, the comments of GifComments.
void WriteGif(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);

// Creates (or truncates) the file and writes the GIF into it.
void WriteGifFile(const std::string& fileName, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
