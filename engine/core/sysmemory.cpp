/*
 * Keeps one process-wide count of image bytes in atomics, without a lock. A reservation tests the
 * count against the budget, raises it by compare-and-swap, then lifts the peak if needed. Each
 * successful reservation needs one release of the same size, as nothing here records who took
 * what.
 */
#include "core/sysmemory.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {
std::atomic<int64_t> g_setting{-1};
std::atomic<int64_t> g_inUse{0};
std::atomic<int64_t> g_peak{0};

int64_t AutomaticBudget() {
  // Read once: the available memory shrinks as our own buffers fill it, and
  // a budget that moved with it would count them twice.
  static const int64_t budget = [] {
    int64_t avail = AvailablePhysicalMemory();
    return avail > 0 ? avail / 2 : int64_t{33554432};
  }();
  return budget;
}
}  // namespace

int64_t AvailablePhysicalMemory() {
  // Linux reports reclaimable memory in MemAvailable; elsewhere free pages.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
#if defined(_SC_AVPHYS_PAGES)
  long pages = sysconf(_SC_AVPHYS_PAGES);
  long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<int64_t>(pages) * pageSize;
#endif
  return 0;
}

void SetPxMemoryThreshold(int64_t bytes) { g_setting.store(bytes); }
int64_t PxMemoryThresholdSetting() { return g_setting.load(); }

int64_t EffectiveMemoryThreshold() {
  int64_t t = g_setting.load();
  return t != -1 ? t : AutomaticBudget();
}

bool ReserveImageMemory(int64_t bytes) {
  const int64_t budget = EffectiveMemoryThreshold();
  int64_t used = g_inUse.load();
  do {
    // Subtracting from the budget keeps a huge request from overflowing used + bytes. A failed
    // exchange reloads used, so the test runs again on the fresh count: with a budget of 100 and
    // 70 in use, 30 fits and 31 does not.
    if (bytes > budget - used) return false;
  } while (!g_inUse.compare_exchange_weak(used, used + bytes));
  int64_t peak = g_peak.load();
  // A failed exchange reloads peak; the loop ends once the stored peak is at least this total.
  while (used + bytes > peak && !g_peak.compare_exchange_weak(peak, used + bytes)) {
  }
  return true;
}

void ReleaseImageMemory(int64_t bytes) { g_inUse.fetch_sub(bytes); }

int64_t ImageMemoryInUse() { return g_inUse.load(); }
int64_t ImageMemoryPeak() { return g_peak.load(); }
void ResetImageMemoryPeak() { g_peak.store(g_inUse.load()); }
