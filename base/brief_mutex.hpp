#pragma once

#include <atomic>

namespace pergola::base {

// A mutex for a lock that is held about as long as one short system call or less, such as the
// console output's write(2) or a pool's push and pop. A thread that finds it taken first spins for
// a while, then sleeps until it is woken: for so short a hold, sleeping and being woken again (two
// futex calls and a thread switch each time) cost far more than the wait, and leave the core idle
// meanwhile. Meets the standard's Lockable requirements, so std::lock_guard takes it.
class BriefMutex {
 public:
  BriefMutex() = default;
  BriefMutex(const BriefMutex&) = delete;
  BriefMutex& operator=(const BriefMutex&) = delete;

  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;

 private:
  enum State : int { kFree, kHeld, kHeldWithSleepers };
  std::atomic<int> state_{kFree};
};

}  // namespace pergola::base
