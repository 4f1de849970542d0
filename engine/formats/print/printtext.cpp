/*
 * Turns numbers and UTF-8 titles into text for PostScript and PDF output. The public functions are
 * independent of each other and keep no state. A PDF title takes one of two paths: printable ASCII
 * stays a literal string, while anything else is decoded to code points and then written as UTF-16
 * units in hex.
 */
#include "formats/print/printtext.h"

#include <cstdint>
#include <cstdio>
#include <vector>

std::string PointsText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // For a finite value the fixed decimals put a point where the zero stripping stops: 100.0000
  // becomes "100." and then "100", not "1".
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

namespace {

bool IsPrintableAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Code points of UTF-8 text; a malformed sequence becomes U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = extra >= 0 && i + extra < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char d = s[i + k];
      ok = (d >> 6) == 2;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Steps over one byte only, so a valid sequence that starts right after the bad byte is
      // still decoded.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

}  // namespace

std::string PdfTextString(const std::string& utf8) {
  if (IsPrintableAscii(utf8)) {
    std::string s = "(";
    for (char c : utf8) {
      if (c == '\\' || c == '(' || c == ')') s += '\\';
      s += c;
    }
    return s + ")";
  }
  std::string s = "<FEFF";
  char hex[8];
  const auto unit = [&](uint32_t u) {
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(u));
    s += hex;
  };
  for (uint32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and whose
      // low ten bits give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return s + ">";
}

std::string DscText(const std::string& utf8) {
  std::string s;
  for (unsigned char c : utf8) {
    if (c >= 0x20 && c <= 0x7E) {
      s += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {  // one mark per character, not per byte
      s += '?';
    }
  }
  return s;
}
