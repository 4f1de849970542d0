// JPEG 2000 (a layer over OpenJPEG 2): JP2 files and bare codestreams read
// into a 1-bit or 24-bit buffer, and a buffer written as a grey or RGB
// image in either container with a rate and a progression order.
#pragma once

#include <cstdint>

class TPxStream;
class TPxBitmap;
class TIOParams;
struct TProgressRec;

// Containers SaveJpeg2000ToStream writes.
enum TJ2kContainer : int { j2kJp2File = 0, j2kCodestream = 1 };

// True when the stream position holds the 12-byte JP2 signature box /
// the SOC and SIZ markers of a codestream. The position is restored.
bool IsJp2Stream(TPxStream& stream);
bool IsJ2kCodestream(TPxStream& stream);

// Decodes the JP2 file or codestream at the stream position. Grey images
// (SampleCount 1) load as px24bgr, or as px1bit when their precision is 1
// bit; RGB and YCbCr images (SampleCount 3) as px24bgr. Components of lower
// resolution are enlarged by repetition, and every sample is reduced to the
// top 8 bits of its precision (SampleBits keeps the precision of the first
// component). CMYK (SampleCount 4), e-YCC and CIELab images are converted
// to RGB as OpenJPEG's opj_decompress converts them. With paramsOnly only
// the record is filled. Other colour spaces, bad data and images the memory
// budget cannot hold fail the progress record with a message and leave no
// image reported as loaded.
void LoadJpeg2000FromStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, bool paramsOnly,
                            TProgressRec& progress);

// Encodes the buffer (px24bgr or px1bit) at the stream position. A 1-bit
// buffer sets SampleBits 1 and J2kColorSpace 0 first. J2kColorSpace 0
// writes one grey component, 1 and 2 write red, green and blue; every
// sample has SampleBits bits (1..16). J2kRate 1 or more writes losslessly;
// a rate r below 1 targets r times the size of the raw samples. Both use
// the reversible 5/3 wavelet, as one quality layer. J2kProgression 1 gives
// RLCP, any other value LRCP. Failures (also short writes) fail the record.
void SaveJpeg2000ToStream(TPxStream& stream, TPxBitmap& buffer, TIOParams& params, TJ2kContainer container,
                          TProgressRec& progress);

// The YCbCr to RGB tables of the reader, indexed by the 8-bit chroma value:
// R = Y + CrToR[Cr], G = Y + CbToG[Cb] + CrToG[Cr], B = Y + CbToB[Cb].
struct TJ2kYccTables {
  int16_t CrToR[256];
  int16_t CbToB[256];
  int16_t CrToG[256];
  int16_t CbToG[256];
};
const TJ2kYccTables& J2kYccTables();
