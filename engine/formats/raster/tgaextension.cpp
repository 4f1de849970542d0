/*
 * Converts between the record's Targa fields and the fixed byte layout of the extension area and
 * footer. Parsing and building share one set of offsets, so a changed offset moves both sides
 * together. A reader first gets the area's offset from the footer, then parses the area; defaults
 * must be in the record beforehand, because parsing can skip the date and the ratios. Building
 * clears the whole area first, and the text and date steps rely on those zeros.
 */
#include "formats/raster/tgaextension.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "core/ioparams.h"
#include "formats/raster/lebytes.h"

const char kTgaSignature[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0};

namespace {

constexpr size_t kAuthorAt = 2, kDateAt = 367, kJobAt = 379, kKeyAt = 470, kAspectAt = 474, kGammaAt = 478;
constexpr size_t kTextField = 41;

std::string TextField(const uint8_t* p) {
  size_t n = 0;
  while (n < kTextField && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Copies at most 40 bytes, so the 41st keeps the zero from the cleared area and ends the text.
void PutText(uint8_t* p, const std::string& text) {
  std::memcpy(p, text.data(), std::min<size_t>(text.size(), kTextField - 1));
}

// Numerator and denominator of a ratio; the denominator shrinks by tens
// until the numerator fits in 16 bits.
void PutRatio(uint8_t* p, double value) {
  // 2.2 gives 22000/10000; 10.0 gives 100000, which is too large, so it becomes 10000/1000.
  uint32_t den = 10000;
  double num = std::trunc(value * den);
  while (num > 65535 && den > 1) {
    den /= 10;
    num = std::trunc(value * den);
  }
  // Zero marks a value that cannot be stored; Ratio treats it as absent.
  if (num < 0 || num > 65535) num = 0;
  LePut16(p, static_cast<uint32_t>(num));
  LePut16(p + 2, den);
}

bool Ratio(const uint8_t* p, double& out) {
  const uint16_t num = LeU16(p), den = LeU16(p + 2);
  if (num == 0 || den == 0) return false;
  out = static_cast<double>(num) / den;
  return true;
}

const std::chrono::sys_days kDayZero = std::chrono::sys_days(std::chrono::year(1899) / 12 / 30);

}  // namespace

void ParseTgaExtension(const uint8_t* a, TIOParams& params) {
  params.TgaAuthor = TextField(a + kAuthorAt);
  params.TgaComments = TextField(a + kJobAt);
  const uint16_t month = LeU16(a + kDateAt), day = LeU16(a + kDateAt + 2), year = LeU16(a + kDateAt + 4);
  const uint16_t hour = LeU16(a + kDateAt + 6), minute = LeU16(a + kDateAt + 8), second = LeU16(a + kDateAt + 10);
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // date.ok() catches what the ranges let through, such as 30 February; 18:00:00 adds 0.75 to the
  // day.
  if (year >= 1 && year <= 2499 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && date.ok() && hour < 24 &&
      minute < 60 && second < 60)
    params.TgaDateTime = DateToDays(year, month, day) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  params.TgaKeyColor = MakeRGB(a[kKeyAt + 1], a[kKeyAt + 2], a[kKeyAt + 3]);
  Ratio(a + kAspectAt, params.TgaAspectRatio);
  Ratio(a + kGammaAt, params.TgaGamma);
}

void BuildTgaExtension(const TIOParams& params, uint8_t* a) {
  std::memset(a, 0, kTgaExtensionSize);
  LePut16(a, kTgaExtensionSize);
  PutText(a + kAuthorAt, params.TgaAuthor);
  PutText(a + kJobAt, params.TgaComments);
  const double when = params.TgaDateTime;
  // Outside this range the date words stay zero, and month 0 is rejected on reading.
  if (std::isfinite(when) && when > -693593 && when < 2958466) {
    // floor keeps the time of day positive before day zero: -0.25 is day -1 at 18:00.
    double whole = std::floor(when);
    long seconds = std::lround((when - whole) * 86400.0);
    // Rounding can reach a full day: 23:59:59.7 becomes 00:00:00 of the next day.
    if (seconds >= 86400) {
      whole += 1;
      seconds -= 86400;
    }
    const std::chrono::year_month_day date{kDayZero + std::chrono::days(static_cast<long>(whole))};
    LePut16(a + kDateAt, static_cast<unsigned>(date.month()));
    LePut16(a + kDateAt + 2, static_cast<unsigned>(date.day()));
    LePut16(a + kDateAt + 4, static_cast<uint32_t>(static_cast<int>(date.year())));
    LePut16(a + kDateAt + 6, static_cast<uint32_t>(seconds / 3600));
    LePut16(a + kDateAt + 8, static_cast<uint32_t>(seconds / 60 % 60));
    LePut16(a + kDateAt + 10, static_cast<uint32_t>(seconds % 60));
  }
  const TColorRec& key = params.TgaKeyColor;
  a[kKeyAt + 1] = key.r;
  a[kKeyAt + 2] = key.g;
  a[kKeyAt + 3] = key.b;
  PutRatio(a + kAspectAt, params.TgaAspectRatio);
  PutRatio(a + kGammaAt, params.TgaGamma);
}

void BuildTgaFooter(uint32_t extensionOffset, uint8_t* f) {
  LePut32(f, extensionOffset);
  LePut32(f + 4, 0);
  std::memcpy(f + 8, kTgaSignature, sizeof kTgaSignature);
}

uint32_t TgaExtensionOffset(const uint8_t* f) {
  return std::memcmp(f + 8, kTgaSignature, sizeof kTgaSignature) == 0 ? LeU32(f) : 0;
}
