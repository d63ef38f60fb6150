#include "base/brief_shared_mutex.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::base {
namespace {

// Writers change two values together while readers check that they never see them apart; every
// waiting thread must be woken again, or the threads never join.
TEST(BriefSharedMutexTest, ReadersNeverSeeAHalfDoneWrite) {
  BriefSharedMutex mutex;
  int first = 0;
  int second = 0;
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2000; ++round) {
        std::unique_lock lock(mutex);
        ++first;
        std::this_thread::yield();
        ++second;
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5000; ++round) {
        std::shared_lock lock(mutex);
        if (first != second) ++torn;
        ++reads;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(reads.load(), 3 * 5000);
  EXPECT_EQ(first, 2 * 2000);
  EXPECT_EQ(second, first);
}

TEST(BriefSharedMutexTest, ReadersShareAndAWriterWaitsForThem) {
  BriefSharedMutex mutex;
  std::shared_lock reader(mutex);
  std::thread other_reader([&] { std::shared_lock lock(mutex); });
  other_reader.join();  // would hang if readers excluded each other
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::unique_lock lock(mutex);
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(written.load());
  reader.unlock();
  writer.join();
  EXPECT_TRUE(written.load());
}

}  // namespace
}  // namespace pergola::base
