#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace pergola::server::internal {

// The bytes read from a connection and not yet used: the current request and whatever a client
// pipelined after it. It grows only as far as a request head needs (up to the parser's limit)
// and is compacted before it grows, so a connection never holds more than that.
//
// Not thread-safe; it belongs to one connection while a request is in flight.
class ReadBuffer {
 public:
  static constexpr std::size_t kInitialSize = 8 * 1024;
  // Buffers that grew past this are dropped instead of going back to the pool.
  static constexpr std::size_t kKeptSize = 64 * 1024;

  // Unused bytes, oldest first. Valid until the next Reserve().
  std::string_view pending() const { return {data_.get() + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }

  // Room for at least `min_free` more bytes (and at most `max_size` in all, pending included);
  // returns the free space after the pending bytes.
  char* Reserve(std::size_t min_free, std::size_t max_size) {
    std::size_t used = end_ - begin_;
    if (capacity_ - end_ >= min_free) return data_.get() + end_;
    if (begin_ > 0) {
      std::memmove(data_.get(), data_.get() + begin_, used);
      begin_ = 0;
      end_ = used;
      if (capacity_ - end_ >= min_free) return data_.get() + end_;
    }
    std::size_t size = std::max(kInitialSize, capacity_);
    while (size - used < min_free && size < max_size) size *= 2;
    size = std::min(size, std::max(max_size, used + min_free));
    auto grown = std::make_unique<char[]>(size);
    if (used > 0) std::memcpy(grown.get(), data_.get(), used);
    data_ = std::move(grown);
    capacity_ = size;
    return data_.get() + end_;
  }
  std::size_t free_size() const { return capacity_ - end_; }
  // Counts `bytes` written into the space Reserve() returned.
  void Commit(std::size_t bytes) { end_ += bytes; }
  // Drops the first `bytes` pending bytes.
  void Consume(std::size_t bytes) {
    begin_ += std::min(bytes, end_ - begin_);
    if (begin_ == end_) begin_ = end_ = 0;
  }
  std::size_t capacity() const { return capacity_; }
  // Frees the storage (a buffer that grew large is not pooled).
  void Release() {
    data_.reset();
    capacity_ = begin_ = end_ = 0;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace pergola::server::internal
