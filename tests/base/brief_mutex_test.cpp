#include "base/brief_mutex.hpp"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::base {
namespace {

// Holders that keep the lock past the spinning make the others sleep; every increment must
// still happen alone, and every sleeper must be woken, or the threads never join.
TEST(BriefMutexTest, ExcludesAndWakesSleepersUnderContention) {
  BriefMutex mutex;
  int counter = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::lock_guard lock(mutex);
        int seen = counter;
        if (round % 100 == t) std::this_thread::sleep_for(std::chrono::microseconds(200));
        counter = seen + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

TEST(BriefMutexTest, TryLockFailsWhileHeld) {
  BriefMutex mutex;
  ASSERT_TRUE(mutex.try_lock());
  std::thread other([&] { EXPECT_FALSE(mutex.try_lock()); });
  other.join();
  mutex.unlock();
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

}  // namespace
}  // namespace pergola::base
