#pragma once

#include <cstddef>
#include <memory>

namespace pergola::server::internal {

// Allocates exactly what is asked, with operator new. Asio's default hands an operation any
// larger block that an earlier operation of the thread left in its cache (an accept's hand-over,
// a coroutine frame); a wait that lasts as long as an idle connection would hold that block all
// the while. Bound to the long waits with asio::bind_allocator.
template <typename T>
struct ExactAllocator {
  using value_type = T;

  ExactAllocator() = default;
  template <typename U>
  ExactAllocator(const ExactAllocator<U>&) {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) { std::allocator<T>().deallocate(p, n); }

  template <typename U>
  bool operator==(const ExactAllocator<U>&) const {
    return true;
  }
};

}  // namespace pergola::server::internal
