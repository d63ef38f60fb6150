/*
 * Checks StaticFileCache::Get, which returns a shared entry for an encoding and a path and loads
 * the file when no entry matches the given FileStamp. The stamp passed in decides freshness, not
 * the file on disk. A changed stamp replaces the entry in place, failed loads store nothing, and
 * concurrent misses share one load.
 */
#include "web/static_files/static_cache.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/mime_types.hpp"

namespace pergola::web {
namespace {

class StaticFileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pointing at a types file that does not exist keeps the host's own file out of the content
    // types expected below.
    http::InstallMimeTypes("/nonexistent/mime.types");
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "a.css").string();
    std::ofstream(path_) << "body{}";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string path_;
  StaticFileCache cache_;
};

TEST_F(StaticFileCacheTest, ReusesAFreshEntryAndReplacesAStaleOne) {
  // Stamps are modification time and size, set here rather than read from disk; 6 is the size of
  // "body{}".
  FileStamp stamp{1000, 6};
  auto first = cache_.Get(http::ContentEncoding::kIdentity, path_, stamp);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*(*first)->bytes, "body{}");
  EXPECT_EQ((*first)->content_type, "text/css; charset=utf-8");
  std::ofstream(path_) << "changed";
  // Same stamp: the stored bytes stand, whatever the disk now holds.
  EXPECT_EQ(*cache_.Get(http::ContentEncoding::kIdentity, path_, stamp), *first);
  // Size 7 matches "changed". The different stamp makes Get reload and replace the entry, so the
  // count stays at 1.
  auto second = cache_.Get(http::ContentEncoding::kIdentity, path_, FileStamp{1000, 7});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*(*second)->bytes, "changed");
  EXPECT_EQ(*(*first)->bytes, "body{}");  // an answer holding the old entry keeps its bytes
  EXPECT_EQ(cache_.size(), 1u);
}

TEST_F(StaticFileCacheTest, CompressedEntriesAreKeptApartAndTypedFromPlainBytes) {
  std::string unknown = (dir_ / "notes").string();
  std::ofstream(unknown) << "plain words";
  // The gzip entry sits beside the plain one under a separate key. "notes" has no extension, so
  // the text/plain type must come from the uncompressed bytes.
  auto gzip = cache_.Get(http::ContentEncoding::kGzip, unknown, FileStamp{1, 11});
  ASSERT_TRUE(gzip.ok());
  EXPECT_EQ((*gzip)->encoding, "gzip");
  EXPECT_EQ((*gzip)->bytes->substr(0, 2), "\x1f\x8b");
  EXPECT_EQ((*gzip)->content_type, "text/plain; charset=utf-8");
  ASSERT_TRUE(cache_.Get(http::ContentEncoding::kIdentity, unknown, FileStamp{1, 11}).ok());
  EXPECT_EQ(cache_.size(), 2u);
}

TEST_F(StaticFileCacheTest, FailedLoadsAreNotStored) {
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A FIFO, a missing path and a directory each fail with a message, and none of them is stored.
  for (const std::string& path : {fifo, (dir_ / "missing").string(), dir_.string()}) {
    auto got = cache_.Get(http::ContentEncoding::kIdentity, path, FileStamp{1, 0});
    EXPECT_FALSE(got.ok()) << path;
    EXPECT_FALSE(got.message().empty());
  }
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(StaticFileCacheTest, ConcurrentMissesLoadOnce) {
  std::vector<std::shared_ptr<const StaticCacheEntry>> got(8);
  std::vector<std::thread> threads;
  for (auto& slot : got) {
    threads.emplace_back([&] {
      // Eight threads miss at once. Identical shared pointers show that one load served them all.
      slot = *cache_.Get(http::ContentEncoding::kIdentity, path_, {5, 6});
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& entry : got) EXPECT_EQ(entry, got.front());
}

}  // namespace
}  // namespace pergola::web
