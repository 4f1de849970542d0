// JPEG codec: a layer over libjpeg-turbo at the IJG 6b interface. Decodes
// into 24-bit blue-green-red buffers and encodes them, with the JPEG fields
// of the parameter record (colour space, quality, scaling, density, the
// APPn and COM markers).
#pragma once

#include <cstdint>

#include "formats/libs/jpegerror.h"

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// Looks for the bytes FF D8 FF at the stream position and the 99 offsets
// after it; the FF D8 may also be followed by up to 64 stray bytes before a
// segment marker (APPn, COM, DQT, DHT, DRI or a frame), which libjpeg reads
// with a warning. Answers the stream offset of the FF D8, or -1; the
// position is restored either way.
int64_t LocateJpegStart(TPxStream& stream);

// Reads one JPEG image from the stream (from the first FF D8 FF within 100
// bytes of its position) into a px24bgr buffer, scaled by JpegLoadScale
// (automatic scaling aims at the size in ImageWidth x ImageHeight).
// tables, when given and not the stream itself, holds an abbreviated
// stream of tables read first (JPEG-compressed TIFF). rawYCbCr delivers Y,
// Cb, Cr samples without colour conversion. paramsOnly fills the parameter
// record without decoding pixels. Grey files expand to equal channels;
// CMYK and YCCK files convert by blue = Y x K / 255 (likewise green from M,
// red from C) on the stored samples. Every APPn and COM marker except a
// leading APP0 goes to JpegMarkers. Failures raise the abort flag with the
// library's reason; rows decoded before it stay in the buffer. Library
// warnings never stop the decode; they are counted in JpegWarningCount.
void LoadJpegFromStream(TPxStream& stream, TPxStream* tables, TPxBitmap& buffer, bool rawYCbCr, bool paramsOnly,
                        TProgressRec& progress, TIOParams& params);

// Writes the buffer (px24bgr, or px1bit through a 24-bit copy) as a JPEG at
// the stream position: colour space from JpegColorSpace (0 RGB, 1 grey, 2
// YCbCr, 3 CMYK, 4 YCCK), quality with baseline tables, progressive,
// optimal Huffman, smoothing, DCT method, density in dots per inch, then
// every JpegMarkers entry (APPn and COM) except APP14, which the library
// writes itself when the colour space needs one. A short write raises the
// abort flag and stops after the current row; a library error raises the
// abort flag and throws EPxJpegException.
void SaveJpegToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TProgressRec& progress);
