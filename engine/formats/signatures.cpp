/*
 * Recognises formats by the first bytes at the stream position. The tests build a Head, which
 * reads up to 16 bytes, and compare these as text or raw values, usually with a minimum size; JPEG
 * data and DCX page lists are left to their own locators. A Head leaves the stream after the bytes
 * it read.
 */
#include "formats/signatures.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/pxstream.h"
#include "formats/libs/jpegcodec.h"
#include "formats/raster/dcxpages.h"

namespace {

// The first bytes at the stream position and how many bytes are left.
struct Head {
  uint8_t bytes[16] = {};
  size_t got = 0;
  int64_t size = 0;
  explicit Head(TPxStream& s) {
    // Measured before the read, which moves the position.
    size = s.Size() - s.Position();
    got = s.Read(bytes, sizeof bytes);
  }
  // The first n bytes read as text: up to, and without, the first zero byte.
  bool TextIs(size_t n, const char* text) const {
    if (got < n) return false;
    size_t len = 0;
    while (len < n && bytes[len] != 0) ++len;
    // The length test comes first, so JFIF with a fifth character fails, and memcmp stays within
    // the bytes read.
    return len == std::strlen(text) && std::memcmp(bytes, text, len) == 0;
  }
  bool StartsWith(std::initializer_list<uint8_t> want) const {
    if (got < want.size()) return false;
    size_t i = 0;
    for (uint8_t b : want)
      if (bytes[i++] != b) return false;
    return true;
  }
};

}  // namespace

bool IsJpegStreamHeader(TPxStream& s) {
  Head h(s);
  return h.size > 12 && h.TextIs(5, "JFIF");
}

bool IsJpegData(TPxStream& s) { return LocateJpegStart(s) >= 0; }

bool IsGifSignature(TPxStream& s) {
  Head h(s);
  return h.size > 13 && h.StartsWith({'G', 'I', 'F'});
}

bool IsPcxSignature(TPxStream& s) {
  int64_t pageOffset = 0, pageLength = 0;
  if (LocateDcxFirstPage(s, 0, pageOffset, pageLength)) return true;  // a list of PCX pages
  Head h(s);
  if (h.size > 12 && h.TextIs(5, "PCX2")) return true;
  if (h.size > 4 && h.TextIs(4, "PCX")) return true;
  // A PCX header is 128 bytes long, so the data must be longer; it starts with 10 and a version of
  // at most 5.
  return h.size > 128 && h.got >= 2 && h.bytes[0] == 10 && h.bytes[1] <= 5;
}

bool IsBmpSignature(TPxStream& s) {
  Head h(s);
  return h.size > 14 && h.StartsWith({'B', 'M'});
}

bool IsTiffSignature(TPxStream& s) {
  Head h(s);
  if (h.size > 12 && h.TextIs(5, "TIFF")) return true;
  return h.size > 8 && (h.StartsWith({'I', 'I'}) || h.StartsWith({'M', 'M'}));
}

bool IsPngSignature(TPxStream& s) {
  Head h(s);
  return h.size > 8 && h.StartsWith({137, 80, 78, 71});
}

bool IsJp2Signature(TPxStream& s) {
  Head h(s);
  // No size test is needed: StartsWith fails unless all twelve bytes were read.
  return h.StartsWith({0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 135, 10});
}

bool IsJ2kSignature(TPxStream& s) {
  Head h(s);
  return h.StartsWith({255, 79, 255, 81});
}
