#include "core/iothread.h"

#include <cstdio>
#include <exception>

TPxIOThread::TPxIOThread(std::function<void()> work, std::function<void(const std::string&)> onException)
    : thread_([this, work = std::move(work), onException = std::move(onException)] {
        try {
          work();
        } catch (const std::exception& e) {
          std::fputs("Exception in TPxIOThread.Execute\n", stderr);
          onException(e.what());
        } catch (...) {
          std::fputs("Exception in TPxIOThread.Execute\n", stderr);
          onException("The background operation failed");
        }
        finished_.store(true, std::memory_order_release);
      }) {}

TPxIOThread::~TPxIOThread() { Join(); }

void TPxIOThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}
