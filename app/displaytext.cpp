/*
 * Walks the text and sorts what it meets: printable ASCII is copied, other ASCII is escaped, and a
 * byte from 0x80 up is checked as the start of a UTF-8 sequence, then copied whole or escaped.
 * ForDisplay masks first, so the masking sees addresses as they came, without escapes in them.
 */
#include "app/displaytext.h"

#include <cstdio>

#include "core/weburl.h"

namespace {

std::string Hex(const char* form, unsigned value) {
  char out[8];
  std::snprintf(out, sizeof out, form, value);
  return out;
}

// The length of the valid UTF-8 sequence at text[at] (2 to 4), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes, 0xC0 and 0xC1 (overlong forms only) and 0xF5 upward cannot start a
    // sequence.
    return 0;
  }
  // Must precede the reads below: a sequence cut off by the end of the text is invalid.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++at;
      continue;
    }
    if (c < 0x80) {
      // The two strings run in parallel: a tab is at index 2, and kLetters[2] is t.
      static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r", kLetters = "abtnvfr";
      const size_t named = kNamed.find(static_cast<char>(c));
      out += named != std::string_view::npos ? std::string{'\\', kLetters[named]} : Hex("\\x%02x", c);
      ++at;
      continue;
    }
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      out += Hex("\\x%02x", c);
      // Moves on one byte only, so a valid sequence right after a bad byte is still recognised.
      ++at;
    } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
      // After 0xC2 the second byte equals the code point: C2 85 is U+0085.
      out += Hex("\\u%04x", static_cast<unsigned char>(text[at + 1]));  // a C1 control
      at += 2;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

std::string ForDisplay(std::string_view text) { return EscapeControls(MaskUrlCredentials(std::string(text))); }
