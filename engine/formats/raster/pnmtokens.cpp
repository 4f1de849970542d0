/*
 * Splits a PNM stream into comments and alphanumeric words and turns words into numbers, keeping
 * no state besides the stream position.
 */
#include "formats/raster/pnmtokens.h"

#include <cstdint>

#include "core/pxstream.h"

namespace {

bool IsAlnum(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string NextPnmToken(TPxStream& s) {
  int c = s.ReadByte();
  while (c >= 0 && c != '#' && !IsAlnum(c)) c = s.ReadByte();
  if (c < 0) return {};
  std::string token(1, static_cast<char>(c));
  if (c == '#') {
    std::string text;
    for (c = s.ReadByte(); c >= 0 && c != '\r' && c != '\n'; c = s.ReadByte())
      if (text.size() < kPnmMaxTokenLength) text += static_cast<char>(c);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    if (first != std::string::npos) token += text.substr(first, last - first + 1);
    return token;
  }
  // The one byte consumed after "255" is the separator before a raw raster, so the stream then
  // stands on the first sample.
  for (c = s.ReadByte(); IsAlnum(c); c = s.ReadByte())
    if (token.size() < kPnmMaxTokenLength) token += static_cast<char>(c);
  return token;
}

int PnmNumber(const std::string& token) {
  if (token.empty()) return -1;
  int64_t v = 0;
  for (char ch : token) {
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
    // Checked after each digit, so v cannot overflow 64 bits however long the token is.
    if (v > INT32_MAX) return -1;
  }
  return static_cast<int>(v);
}
