// The progress record handed to every codec call, and the checked write that
// turns a short write into a failed operation.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TPxStream;

// Progress notification: (sender, percent 0..100).
using TProgressEvent = std::function<void(void* sender, int percent)>;

struct TProgressRec {
  TProgressEvent callback;   // may be empty
  void* sender = nullptr;    // the dispatcher
  int32_t count = 0;         // rows done; codecs start it at 0
  int32_t total = 0;
  double perStep = 0.0;      // 100 / rows to process
  double factor2 = 0.0;
  bool* aborted = nullptr;   // the dispatcher's abort flag
  std::string* message = nullptr;  // the dispatcher's failure message, for the user
  // Guards *message when another thread may read it (a dispatcher whose
  // worker runs the codec); null when only one thread sees the record.
  std::mutex* messageLock = nullptr;
  // The dispatcher's warning: the load ended early or a library patched the
  // data up, and the image may not be what the file holds. Guarded by
  // messageLock too; null when nobody listens.
  std::string* warning = nullptr;

  // The flag may be raised from another thread (a dispatcher cancelling its
  // background worker), so it is read and written atomically.
  bool Aborted() const { return aborted && std::atomic_ref<bool>(*aborted).load(std::memory_order_relaxed); }
  void Abort() { if (aborted) std::atomic_ref<bool>(*aborted).store(true, std::memory_order_relaxed); }
  // Sets the abort flag and records why; the first reason given is kept.
  void Fail(const std::string& why) {
    Abort();
    if (!message) return;
    std::unique_lock<std::mutex> guard;
    if (messageLock) guard = std::unique_lock<std::mutex>(*messageLock);
    if (message->empty()) *message = why;
  }

  // Records that the result is usable but not whole; the first reason given
  // is kept. The operation still succeeds.
  void Warn(const std::string& why) {
    if (!warning) return;
    std::unique_lock<std::mutex> guard;
    if (messageLock) guard = std::unique_lock<std::mutex>(*messageLock);
    if (warning->empty()) *warning = why;
  }

  // Starts a pass over rows: count 0 and the per-row factor.
  void Begin(int32_t rows) {
    count = 0;
    perStep = rows > 0 ? 100.0 / rows : 0.0;
  }
  // One row done: notify the callback with the new percentage.
  void Step() {
    ++count;
    if (callback) callback(sender, static_cast<int>(perStep * count));
  }
};

// Writes count bytes; a stream that accepts fewer sets the abort flag.
// Answers true when everything was written.
bool CheckedWrite(TProgressRec& progress, TPxStream& stream, const void* buffer, size_t count);
