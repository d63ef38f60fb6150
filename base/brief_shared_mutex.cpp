#include "base/brief_shared_mutex.hpp"

namespace pergola::base {

void BriefSharedMutex::lock_shared() noexcept {
  while (true) {
    int state = state_.fetch_add(1, std::memory_order_acquire);
    if ((state & kWriter) == 0) return;
    // A writer is in or waiting: step back, waking it if this was the last reader it waits for,
    // and wait until it has gone.
    if (state_.fetch_sub(1, std::memory_order_relaxed) - 1 == kWriter) state_.notify_all();
    for (state = state_.load(std::memory_order_relaxed); (state & kWriter) != 0;
         state = state_.load(std::memory_order_relaxed)) {
      state_.wait(state, std::memory_order_relaxed);
    }
  }
}

void BriefSharedMutex::unlock_shared() noexcept {
  // The last reader to leave while a writer waits wakes it.
  if (state_.fetch_sub(1, std::memory_order_release) - 1 == kWriter) state_.notify_all();
}

void BriefSharedMutex::lock() noexcept {
  int state = state_.load(std::memory_order_relaxed);
  while (true) {
    if ((state & kWriter) != 0) {
      state_.wait(state, std::memory_order_relaxed);
      state = state_.load(std::memory_order_relaxed);
    } else if (state_.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                            std::memory_order_relaxed)) {
      break;
    }
  }
  // No reader enters any more; wait for those inside to leave.
  for (state = state_.load(std::memory_order_acquire); state != kWriter;
       state = state_.load(std::memory_order_acquire)) {
    state_.wait(state, std::memory_order_acquire);
  }
}

void BriefSharedMutex::unlock() noexcept {
  state_.fetch_sub(kWriter, std::memory_order_release);
  state_.notify_all();
}

}  // namespace pergola::base
