// The 12-byte header that stream loads and saves of JPEG, TIFF and PCX put
// in front of the image data when the dispatcher's StreamHeaders is on:
// a 4-character tag and a zero byte, 3 reserved bytes, and the length of
// the data that follows (int32 little-endian).
#pragma once

#include <cstdint>

class TPxStream;

enum class TStreamHeaderRead {
  Found,      // the tag and a length; the stream is just past the header
  OldPcx,     // the older 4-byte PCX header; the data runs to the end
  Missing,    // no such tag; the stream is back where it was
};

// Reads the header for tag ("JFIF", "TIFF" or "PCX2") at the position.
TStreamHeaderRead ReadStreamHeader(TPxStream& stream, const char* tag, int64_t& length);
// Writes a 12-byte header; false on a short write.
bool WriteStreamHeader(TPxStream& stream, const char* tag, int64_t length);
