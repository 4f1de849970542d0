/*
 * Turns the text and face names of metafile records into code points or UTF-8. Text keeps one
 * entry per character, while face names stop at a zero or at the field's end and are encoded
 * through AppendUtf8. The callers must have checked that the bytes are there.
 */
#include "platform/metafile/mfcharset.h"

namespace {

// Code page 1252 at 0x80..0x9F; the rest of the page is Latin-1.
const uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr uint8_t kSymbolCharset = 2;

}  // namespace

std::vector<uint32_t> AnsiToCodepoints(const uint8_t* text, size_t length, uint8_t charset) {
  std::vector<uint32_t> out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = text[i];
    // Byte 0x80 becomes U+20AC, but stays 0x80 in the symbol set, where bytes are glyph numbers.
    out.push_back(charset != kSymbolCharset && b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
  }
  return out;
}

std::vector<uint32_t> Utf16ToCodepoints(const uint8_t* text, size_t units) {
  std::vector<uint32_t> out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = text[2 * i] | (text[2 * i + 1] << 8);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const uint32_t lo = text[2 * i + 2] | (text[2 * i + 3] << 8);
      if (lo >= 0xDC00 && lo < 0xE000) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A surrogate without its
        // partner is passed on unchanged.
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        ++i;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string AnsiFaceName(const uint8_t* name, size_t maxBytes) {
  std::string out;
  for (size_t i = 0; i < maxBytes && name[i]; ++i)
    AppendUtf8(out, name[i] >= 0x80 && name[i] < 0xA0 ? kCp1252High[name[i] - 0x80] : name[i]);
  return out;
}

std::string Utf16FaceName(const uint8_t* name, size_t maxUnits) {
  std::string out;
  for (size_t i = 0; i < maxUnits; ++i) {
    const uint32_t c = name[2 * i] | (name[2 * i + 1] << 8);
    if (!c) break;
    // Pairs are not joined here: each half becomes its own replacement character.
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t c) {
  // Replacing bad values first keeps the branches below to four bytes at most and the output valid
  // UTF-8.
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
