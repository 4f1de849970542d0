// The process-wide row converter between the buffer's colour records and
// the CMYK and CIELab records of the TIFF and JPEG codecs.
#pragma once

#include <cstdint>

// Colour spaces of a row: 3-byte colour records (blue, green, red), 4-byte
// CMYK records (C, M, Y, K) and 3-byte TIFF CIELab records (L, a, b).
enum TColorSpace : int { csColor = 0, csCMYK = 1, csLab = 2 };

// Converts count pixels from src to dst. Supported: CMYK and Lab to
// colour, colour to CMYK and Lab; any other pair does nothing.
void ConvertColorRow(const void* src, int srcSpace, void* dst, int32_t count, int dstSpace);

// CMYK as the JPEG codec stores it: K = max(R, G, B) (1 for black),
// C = R x 255 / K, M = G x 255 / K, Y = B x 255 / K; back: B = Y x K / 255,
// G = M x K / 255, R = C x K / 255 (integer divisions).
void ColorToCmykRow(const uint8_t* bgr, uint8_t* cmyk, int32_t count);
void CmykToColorRow(const uint8_t* cmyk, uint8_t* bgr, int32_t count);

// The slot through which the codecs convert rows; it holds ConvertColorRow
// from process start.
using TConvertColorRowProc = void (*)(const void* src, int srcSpace, void* dst, int32_t count, int dstSpace);
TConvertColorRowProc ConvertColorRowProc();
void SetConvertColorRowProc(TConvertColorRowProc proc);
