#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_map.hpp"
#include "web/forms/temp_file.hpp"

// The values and file parts that a form is made of.
namespace pergola::web {

// The body copy and multipart bodies are read in pieces of this size, never whole.
inline constexpr std::size_t kBodyReadChunkBytes = 64 * 1024;

// The name and value pairs of a form, in the order they were added. Names and values are bytes
// after decoding; names are compared byte for byte (letter case counts, nothing trimmed).
//
// A form may hold millions of tiny pairs (10 MiB of "a&"), so a pair is not an object of its own:
// small pairs are packed one after the other into blocks of shared storage (a length prefix and
// the bytes, three bytes for "a&"), large ones keep their own strings. A body therefore costs
// at most about one and a half times its text, however dense its pairs. A lookup walks the pairs
// in order, which is cheap beside the parse that made them.
//
// Views handed out (First(), the pairs of an iteration) live as long as this object is not
// cleared, appended to another or destroyed; adding pairs leaves them valid. Not thread-safe;
// belongs to one request.
class FormValues {
 public:
  struct Pair {
    std::string_view name;
    std::string_view value;
    bool operator==(const Pair&) const = default;
  };

  // Walks the pairs in the order they were added.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using pointer = const Pair*;
    using reference = const Pair&;

    Iterator() = default;
    const Pair& operator*() const { return pair_; }
    const Pair* operator->() const { return &pair_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return block_ == other.block_ && offset_ == other.offset_;
    }

   private:
    friend class FormValues;
    Iterator(const FormValues& values, std::size_t block, std::size_t offset);
    // Reads the pair at the current place, moving to the next block when this one is done.
    void Settle();

    const FormValues* values_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
    std::size_t next_offset_ = 0;
    Pair pair_;
  };

  using value_type = Pair;
  using const_iterator = Iterator;

  FormValues() = default;
  FormValues(FormValues&&) noexcept = default;
  FormValues& operator=(FormValues&&) noexcept = default;

  Iterator begin() const { return Iterator(*this, 0, 0); }
  Iterator end() const { return Iterator(*this, blocks_.size(), 0); }
  // The number of pairs.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The first value of `name`, or empty when there is none.
  std::string_view First(std::string_view name) const;

  // Adds a copy of a pair after the others.
  void Add(std::string_view name, std::string_view value);
  // Adds a pair after the others: a small one is copied into the shared storage, a large one
  // keeps the strings given.
  void AddOwned(std::string name, std::string value);
  // Adds every pair of `other` after this object's pairs; `other` is left empty.
  void Append(FormValues&& other);
  // Forgets every pair and gives the storage back, but for a first block of the first size:
  // most forms fit in it, and an object that serves one request after another would otherwise
  // allocate it anew for each.
  void clear();

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  struct LargePair {
    std::string name;
    std::string value;
  };
  static constexpr std::size_t kSmall = static_cast<std::size_t>(-1);
  // One stored pair as read back: its views, the index of its large pair (kSmall for a pair in
  // the blocks) and where it ends.
  struct Entry {
    Pair pair;
    std::size_t large_index = kSmall;
    std::size_t end = 0;
  };

  Entry Read(std::size_t block, std::size_t offset) const;
  void AddSmall(std::string_view name, std::string_view value);
  void AddLarge(std::unique_ptr<LargePair> pair);
  // Room for `bytes` more at the end of the last block, or in a new block.
  char* Reserve(std::size_t bytes);

  std::vector<Block> blocks_;
  // Each on the heap, so that adding a pair moves none of the strings that views point into.
  std::vector<std::unique_ptr<LargePair>> large_;
  std::size_t size_ = 0;
};

// A file part of a multipart body (a part with a non-empty "filename"). It gives no form value.
struct FormFile {
  std::string field_name;  // the part's "name"
  std::string filename;    // as the client sent it; never trust it as a path
  http::HeaderMap header;  // the part's header fields
  std::int64_t size = 0;
  // The bytes when the part was held in memory; empty when it went to `spool`.
  std::string content;
  // The temporary file holding the bytes when the part was too large for memory; its path is
  // empty otherwise. Deleted with this object.
  TempFile spool;

  bool in_memory() const { return spool.path().empty(); }
};

}  // namespace pergola::web
