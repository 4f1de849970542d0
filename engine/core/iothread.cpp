#include "core/iothread.h"

#include <cstdio>
#include <exception>

TPxIOThread::TPxIOThread(std::function<void()> work, std::function<void(const std::string&)> onException,
                         std::mutex& lock, std::condition_variable& done)
    : thread_([this, work = std::move(work), onException = std::move(onException), &lock, &done] {
        try {
          work();
        } catch (const std::exception& e) {
          std::fputs("Exception in TPxIOThread.Execute\n", stderr);
          onException(e.what());
        } catch (...) {
          std::fputs("Exception in TPxIOThread.Execute\n", stderr);
          onException("The background operation failed");
        }
        {
          // Marked under the lock: a waiter that sees the flag may join this
          // thread at once, and the thread needs the lock no more.
          std::lock_guard<std::mutex> g(lock);
          finished_.store(true, std::memory_order_release);
          done.notify_all();
        }
      }) {}

TPxIOThread::~TPxIOThread() { Join(); }

void TPxIOThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
