#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace pergola::server::internal {

// Freed blocks of the few sizes that a connection's long waits take (the readiness wait, the
// deadline's timer wait), kept for the next wait of the same size, so that a request in the
// steady state allocates none. Used only by its loop's thread (and by the thread that destroys
// the loop after that thread ended).
class WaitBlockCache {
 public:
  WaitBlockCache() = default;
  WaitBlockCache(const WaitBlockCache&) = delete;
  WaitBlockCache& operator=(const WaitBlockCache&) = delete;
  ~WaitBlockCache() {
    for (Kind& kind : kinds_) {
      for (std::byte* block : kind.blocks) Blocks().deallocate(block, kind.size);
    }
  }

  std::byte* Allocate(std::size_t size) {
    for (Kind& kind : kinds_) {
      if (kind.size != size || kind.blocks.empty()) continue;
      std::byte* block = kind.blocks.back();
      kind.blocks.pop_back();
      return block;
    }
    return Blocks().allocate(size);
  }

  void Deallocate(std::byte* block, std::size_t size) {
    for (Kind& kind : kinds_) {
      if (kind.size == 0) kind.size = size;
      if (kind.size != size) continue;
      if (kind.blocks.size() < kMaxKept) {
        kind.blocks.push_back(block);
        return;
      }
      break;
    }
    Blocks().deallocate(block, size);
  }

 private:
  // Past this many free blocks of a size, which only a burst of closing connections leaves,
  // blocks go back to the heap.
  static constexpr std::size_t kMaxKept = 256;
  struct Kind {
    std::size_t size = 0;
    std::vector<std::byte*> blocks;
  };
  static std::allocator<std::byte> Blocks() { return {}; }

  std::array<Kind, 4> kinds_;
};

// Allocates exactly what is asked, from the loop's cache of such blocks. Asio's default hands an
// operation any larger block that an earlier operation of the thread left in its cache (an
// accept's hand-over, a coroutine frame); a wait that lasts as long as an idle connection would
// hold that block all the while. Bound to the long waits with asio::bind_allocator.
template <typename T>
struct ExactAllocator {
  using value_type = T;

  explicit ExactAllocator(WaitBlockCache& cache) : cache(&cache) {}
  template <typename U>
  ExactAllocator(const ExactAllocator<U>& other) : cache(other.cache) {}

  T* allocate(std::size_t n) { return reinterpret_cast<T*>(cache->Allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) {
    cache->Deallocate(reinterpret_cast<std::byte*>(p), n * sizeof(T));
  }

  template <typename U>
  bool operator==(const ExactAllocator<U>& other) const {
    return cache == other.cache;
  }

  WaitBlockCache* cache;
};

}  // namespace pergola::server::internal
