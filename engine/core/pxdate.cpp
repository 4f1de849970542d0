/*
 * Turns calendar dates into day counts by subtracting a fixed epoch in the chrono calendar, which
 * takes care of leap years.
 */
#include "core/pxdate.h"

#include <chrono>
#include <ctime>

namespace {

constexpr std::chrono::sys_days kDayZero{std::chrono::year{1899} / std::chrono::December / 30};

}  // namespace

double DateToDays(int year, unsigned month, unsigned day) {
  const std::chrono::sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  // 1 January 1900 gives 2.0, and dates before the epoch come out negative.
  return static_cast<double>((date - kDayZero).count());
}

double TodayInDays() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return DateToDays(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                    static_cast<unsigned>(local.tm_mday));
}
