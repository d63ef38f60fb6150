#pragma once

#include <atomic>

namespace pergola::base {

// A reader/writer lock for state that is taken very often and seldom contended, such as the
// logger's list of outputs (read for every line, changed at start-up) or a request's data. Taking
// and giving back a shared hold costs one atomic addition each, where a general reader/writer lock
// takes a lock of its own inside. A writer announces itself, so that no new reader enters, and
// waits until the readers that hold it have left; threads that must wait sleep until woken. Meets
// the standard's SharedLockable requirements, so std::shared_lock and std::unique_lock take it.
// Not re-entrant, not even for readers: a second shared hold by the same thread waits behind a
// writer that waits for the first.
class BriefSharedMutex {
 public:
  BriefSharedMutex() = default;
  BriefSharedMutex(const BriefSharedMutex&) = delete;
  BriefSharedMutex& operator=(const BriefSharedMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  void lock_shared() noexcept;
  void unlock_shared() noexcept;

 private:
  // The number of readers that hold (or are about to hold) the lock, plus kWriter while a
  // writer holds it or waits for the readers to leave.
  static constexpr int kWriter = 1 << 30;
  std::atomic<int> state_{0};
};

}  // namespace pergola::base
