// The process-wide memory budget for image pixels. Every buffer that keeps
// its pixels in memory reserves its size here; a buffer that would take the
// process past the budget goes to a temporary file instead, so all buffers
// of all parallel jobs share one limit.
#pragma once

#include <cstdint>

// Physical memory currently available, in bytes; 0 when unknown.
int64_t AvailablePhysicalMemory();

// The budget setting in bytes: -1 (the default) means automatic.
void SetPxMemoryThreshold(int64_t bytes);
int64_t PxMemoryThresholdSetting();
// The budget in force: the setting when not -1, else half the physical
// memory available when first asked, or 32 MiB when the system reports none.
int64_t EffectiveMemoryThreshold();

// Takes bytes from the budget; false (and nothing taken) when that would go
// past it.
bool ReserveImageMemory(int64_t bytes);
// Gives back what a reservation took.
void ReleaseImageMemory(int64_t bytes);
// Bytes of pixels held in memory right now, all buffers together.
int64_t ImageMemoryInUse();
// The most held at once since the last reset (for tests and benchmarks).
int64_t ImageMemoryPeak();
void ResetImageMemoryPeak();
