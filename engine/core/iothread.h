// TPxIOThread: a worker that runs one load or save of a dispatcher in the
// background (the dispatcher's BackgroundMode).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class TPxIOThread {
 public:
  // Starts the thread at once. work runs on it; when work throws, the text
  // "Exception in TPxIOThread.Execute" goes to the debug output (stderr) and
  // onException runs with the exception's message.
  TPxIOThread(std::function<void()> work, std::function<void(const std::string&)> onException);
  ~TPxIOThread();
  TPxIOThread(const TPxIOThread&) = delete;
  TPxIOThread& operator=(const TPxIOThread&) = delete;

  std::thread::id Id() const { return thread_.get_id(); }
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  void Join();

 private:
  std::atomic<bool> finished_{false};
  std::thread thread_;
};
