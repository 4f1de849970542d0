// Test hook for crash safety: with PXM_CRASH_AT=NAME:N in the environment,
// the process kills itself (SIGKILL: no handler, no destructor runs) the
// Nth time it reaches the point NAME, as a power cut or an out-of-memory
// kill would. Without the variable a point costs one relaxed load.
//
// Points of a conversion, in order: "saved" (output complete under its
// temporary name), "placed" (renamed to its final name, not yet in the
// journal), "journaled" (journal line on disk, original not yet deleted).
#pragma once

void CrashPoint(const char* name);
