#include "base/brief_mutex.hpp"

namespace pergola::base {
namespace {

// About as long as a write(2) of one line takes (a pause lasts 10 to 150 ns, depending on the
// processor); past that the holder is likely to be blocked or preempted itself, and spinning on
// would only burn the core it needs.
constexpr int kSpins = 100;

void RelaxCore() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

bool BriefMutex::try_lock() noexcept {
  int expected = kFree;
  return state_.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed);
}

void BriefMutex::lock() noexcept {
  if (try_lock()) return;
  for (int spin = 0; spin < kSpins; ++spin) {
    RelaxCore();
    if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
  }
  // From here on the state says that someone sleeps, so that the unlock wakes a sleeper; a
  // thread that gets the lock this way keeps saying so, which at worst costs one needless wake.
  while (state_.exchange(kHeldWithSleepers, std::memory_order_acquire) != kFree) {
    state_.wait(kHeldWithSleepers, std::memory_order_relaxed);
  }
}

void BriefMutex::unlock() noexcept {
  if (state_.exchange(kFree, std::memory_order_release) == kHeldWithSleepers) {
    state_.notify_one();
  }
}

}  // namespace pergola::base
