#include "core/sysmemory.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

namespace {
std::atomic<int64_t> g_threshold{-1};
}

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

void SetPxMemoryThreshold(int64_t bytes) { g_threshold.store(bytes); }
int64_t PxMemoryThresholdSetting() { return g_threshold.load(); }

int64_t EffectiveMemoryThreshold() {
  int64_t t = g_threshold.load();
  if (t != -1) return t;
  int64_t avail = AvailablePhysicalMemory();
  return avail > 0 ? avail / 2 : 33554432;
}
