#include "web/forms/form_values.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace pergola::web {
namespace {

// A pair whose name and value together take more than this keeps strings of its own, so that a
// block never wastes more than this at its end.
constexpr std::size_t kLargePairBytes = 1024;
// Blocks start small, for the few pairs of most forms, and double up to a size that keeps the
// list of blocks short without holding much unused.
constexpr std::size_t kFirstBlockBytes = 256;
constexpr std::size_t kMaxBlockBytes = 64 * 1024;

// Lengths are stored in 7-bit groups, low group first, the high bit saying that one follows:
// one byte for anything below 128.
std::size_t VarintSize(std::size_t value) {
  std::size_t bytes = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++bytes;
  }
  return bytes;
}

char* PutVarint(char* out, std::size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

std::size_t GetVarint(const char* bytes, std::size_t& offset) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(bytes[offset++]);
    value |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace

// A stored pair starts with a length: an even one is twice the name's size, followed by the
// value's size, the name and the value; an odd one is twice the index of a large pair, plus one.
FormValues::Entry FormValues::Read(std::size_t block, std::size_t offset) const {
  const char* bytes = blocks_[block].bytes.get();
  std::size_t head = GetVarint(bytes, offset);
  Entry entry;
  if ((head & 1) != 0) {
    entry.large_index = head >> 1;
    const LargePair& large = *large_[entry.large_index];
    entry.pair = {large.name, large.value};
  } else {
    std::size_t value_size = GetVarint(bytes, offset);
    entry.pair.name = std::string_view(bytes + offset, head >> 1);
    offset += head >> 1;
    entry.pair.value = std::string_view(bytes + offset, value_size);
    offset += value_size;
  }
  entry.end = offset;
  return entry;
}

FormValues::Iterator::Iterator(const FormValues& values, std::size_t block, std::size_t offset)
    : values_(&values), block_(block), offset_(offset) {
  Settle();
}

FormValues::Iterator& FormValues::Iterator::operator++() {
  offset_ = next_offset_;
  Settle();
  return *this;
}

void FormValues::Iterator::Settle() {
  const std::vector<Block>& blocks = values_->blocks_;
  while (block_ < blocks.size() && offset_ >= blocks[block_].size) {
    ++block_;
    offset_ = 0;
  }
  if (block_ == blocks.size()) return;
  Entry entry = values_->Read(block_, offset_);
  pair_ = entry.pair;
  next_offset_ = entry.end;
}

// Reserve() and AddSmall() come before their callers and are inline: adding a small pair is the
// inner step of parsing a form, once for each of its pairs.
inline char* FormValues::Reserve(std::size_t bytes) {
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < bytes) {
    std::size_t capacity =
        blocks_.empty() ? kFirstBlockBytes : std::min(kMaxBlockBytes, blocks_.back().capacity * 2);
    capacity = std::max(capacity, bytes);
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(capacity), 0, capacity});
  }
  Block& block = blocks_.back();
  char* out = block.bytes.get() + block.size;
  block.size += bytes;
  return out;
}

inline void FormValues::AddSmall(std::string_view name, std::string_view value) {
  std::size_t head = name.size() * 2;
  char* out = Reserve(VarintSize(head) + VarintSize(value.size()) + name.size() + value.size());
  out = PutVarint(out, head);
  out = PutVarint(out, value.size());
  out = std::copy(name.begin(), name.end(), out);
  std::copy(value.begin(), value.end(), out);
  ++size_;
}

// Walks the stored pairs directly rather than through an iterator or Read(): the lookup of a
// request value runs for every request, most often over a form of one or two pairs, and a small
// pair whose name differs is passed over from its lengths alone.
std::string_view FormValues::First(std::string_view name) const {
  for (const Block& block : blocks_) {
    const char* bytes = block.bytes.get();
    for (std::size_t offset = 0; offset < block.size;) {
      std::size_t head = GetVarint(bytes, offset);
      if ((head & 1) != 0) {
        const LargePair& large = *large_[head >> 1];
        if (large.name == name) return large.value;
        continue;
      }
      std::size_t value_size = GetVarint(bytes, offset);
      std::string_view stored_name(bytes + offset, head >> 1);
      offset += stored_name.size();
      if (stored_name == name) return std::string_view(bytes + offset, value_size);
      offset += value_size;
    }
  }
  return {};
}

void FormValues::Add(std::string_view name, std::string_view value) {
  if (name.size() + value.size() > kLargePairBytes) {
    AddLarge(std::make_unique<LargePair>(LargePair{std::string(name), std::string(value)}));
  } else {
    AddSmall(name, value);
  }
}

void FormValues::AddOwned(std::string name, std::string value) {
  if (name.size() + value.size() > kLargePairBytes) {
    AddLarge(std::make_unique<LargePair>(LargePair{std::move(name), std::move(value)}));
  } else {
    AddSmall(name, value);
  }
}

void FormValues::Append(FormValues&& other) {
  if (empty()) {
    *this = std::move(other);
  } else {
    // Each block of `other` is given back as soon as its pairs are copied, so that appending
    // holds at most one block twice.
    for (std::size_t block = 0; block < other.blocks_.size(); ++block) {
      for (std::size_t offset = 0; offset < other.blocks_[block].size;) {
        Entry entry = other.Read(block, offset);
        if (entry.large_index == kSmall) {
          AddSmall(entry.pair.name, entry.pair.value);
        } else {
          AddLarge(std::move(other.large_[entry.large_index]));
        }
        offset = entry.end;
      }
      other.blocks_[block].bytes.reset();
    }
  }
  other.clear();
}

void FormValues::clear() {
  if (blocks_.size() == 1 && blocks_.front().capacity == kFirstBlockBytes) {
    blocks_.front().size = 0;
  } else {
    blocks_ = std::vector<Block>();
  }
  large_ = std::vector<std::unique_ptr<LargePair>>();
  size_ = 0;
}

void FormValues::AddLarge(std::unique_ptr<LargePair> pair) {
  std::size_t head = large_.size() * 2 + 1;
  PutVarint(Reserve(VarintSize(head)), head);
  large_.push_back(std::move(pair));
  ++size_;
}

}  // namespace pergola::web
