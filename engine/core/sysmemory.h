// Process-wide memory threshold: images of this many bytes or more go to a
// temporary file instead of memory.
#pragma once

#include <cstdint>

// Physical memory currently available, in bytes; 0 when unknown.
int64_t AvailablePhysicalMemory();

// The setting: -1 (the default) means automatic.
void SetPxMemoryThreshold(int64_t bytes);
int64_t PxMemoryThresholdSetting();
// The threshold a new buffer takes: the setting when not -1, else half the
// available physical memory, or 32 MiB when the system reports none.
int64_t EffectiveMemoryThreshold();
