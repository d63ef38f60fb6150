/*
 * Keeps a request body in a string until it would pass kMemoryLimit, then moves it to an unlinked
 * temporary file and appends there. Read serves the bytes back in order from whichever holds them,
 * with read_pos_ marking progress. A failed append marks the body failed, after which Append
 * refuses and Read returns -1 past the kept bytes.
 */
#include "server/request_body.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "base/temp_file.hpp"

namespace pergola::server {
namespace {

constexpr std::size_t kKeptMemory = 64 * 1024;

}  // namespace

RequestBody::~RequestBody() { Reset(); }

void RequestBody::Reset() {
  fd_.reset();
  // Swapping with an empty string frees the storage, which clear would keep, so a reused body
  // holds at most 64 KiB.
  if (memory_.capacity() > kKeptMemory) {
    std::string().swap(memory_);
  } else {
    memory_.clear();
  }
  size_ = read_pos_ = 0;
  failed_ = false;
}

bool RequestBody::Append(std::string_view bytes) {
  if (failed_) return false;
  // The move happens once the total would pass the limit: 1 MiB held plus one more byte goes to
  // the file.
  if (!in_file() && memory_.size() + bytes.size() > kMemoryLimit && !MoveToFile()) {
    failed_ = true;
    return false;
  }
  if (in_file()) {
    if (!WriteAll(bytes)) {
      failed_ = true;
      return false;
    }
  } else {
    memory_.append(bytes);
  }
  size_ += bytes.size();
  return true;
}

bool RequestBody::MoveToFile() {
  base::Result<base::FileDescriptor> file = base::OpenUnlinkedTempFile("body-");
  if (!file.ok()) return false;
  fd_ = std::move(*file);
  if (!WriteAll(memory_)) return false;
  std::string().swap(memory_);
  return true;
}

bool RequestBody::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure so the loop cannot spin.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::int64_t RequestBody::Read(char* dest, std::size_t size) {
  if (read_pos_ >= size_) return failed_ ? -1 : 0;
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - read_pos_));
  if (!in_file()) {
    std::memcpy(dest, memory_.data() + read_pos_, count);
  } else {
    ssize_t got;
    do {
      // pread at read_pos_ reads by offset, so the file position left by the appends does not
      // matter.
      got = ::pread(fd_.get(), dest, count, static_cast<off_t>(read_pos_));
    } while (got < 0 && errno == EINTR);
    // Jumping read_pos_ to the end makes every later call return -1.
    if (got <= 0) {
      failed_ = true;
      read_pos_ = size_;
      return -1;
    }
    count = static_cast<std::size_t>(got);
  }
  read_pos_ += count;
  return static_cast<std::int64_t>(count);
}

}  // namespace pergola::server
