/*
 * Reads the crash plan from the environment once, on first use, and counts matching arrivals in
 * one atomic counter, so the process's threads share the count and just one of them sees the
 * planned number.
 */
#include "app/crashpoint.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct CrashPlan {
  std::string name;
  long count = 0;  // 0: no crash planned
};

const CrashPlan& Plan() {
  static const CrashPlan plan = [] {
    CrashPlan p;
    const char* text = std::getenv("PXM_CRASH_AT");
    if (!text) return p;
    // The last colon splits, so the name may contain colons.
    const char* colon = std::strrchr(text, ':');
    if (!colon) return p;
    p.name.assign(text, colon);
    p.count = std::strtol(colon + 1, nullptr, 10);
    return p;
  }();
  return plan;
}

std::atomic<long> gReached{0};

}  // namespace

void CrashPoint(const char* name) {
  const CrashPlan& plan = Plan();
  if (plan.count <= 0 || plan.name != name) return;
  if (gReached.fetch_add(1) + 1 == plan.count) ::kill(::getpid(), SIGKILL);
}
