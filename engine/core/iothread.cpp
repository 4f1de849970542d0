#include "core/iothread.h"

#include <cstdio>

TPxIOThread::TPxIOThread(std::function<void()> work, std::function<void()> onException)
    : thread_([this, work = std::move(work), onException = std::move(onException)] {
        try {
          work();
        } catch (...) {
          std::fputs("Exception in TPxIOThread.Execute\n", stderr);
          onException();
        }
        finished_.store(true, std::memory_order_release);
      }) {}

TPxIOThread::~TPxIOThread() { Join(); }

void TPxIOThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
