// Content tests that need nothing but a signature in the first bytes. Each
// answers for the stream at its position; sizes count from there.
#pragma once

class TPxStream;

bool IsJpegStreamHeader(TPxStream& s);  // "JFIF" stream header (more than 12 bytes)
bool IsJpegData(TPxStream& s);          // FF D8 FF within the first 100 bytes
bool IsGifSignature(TPxStream& s);      // "GIF" (more than 13 bytes)
bool IsPcxSignature(TPxStream& s);      // "PCX2" or "PCX" stream headers, a PCX file header, or a DCX list of PCX pages
bool IsBmpSignature(TPxStream& s);      // "BM" (more than 14 bytes)
bool IsTiffSignature(TPxStream& s);     // "TIFF" stream header, or "II" / "MM"
bool IsPngSignature(TPxStream& s);      // the first four bytes of the PNG signature
bool IsJp2Signature(TPxStream& s);      // the JPEG 2000 signature box
bool IsJ2kSignature(TPxStream& s);      // codestream SOC and SIZ markers
