// TPxIOThread: a worker that runs one load or save of a dispatcher in the
// background (the dispatcher's BackgroundMode).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TPxIOThread {
 public:
  // Starts the thread at once. work runs on it; when work throws, the text
  // "Exception in TPxIOThread.Execute" goes to the debug output (stderr) and
  // onException runs with the exception's message. At the end the thread
  // marks itself finished under lock and signals done, so that a waiter
  // sleeps instead of polling.
  TPxIOThread(std::function<void()> work, std::function<void(const std::string&)> onException, std::mutex& lock,
              std::condition_variable& done);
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
