#include "server/request_body.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pergola::server {
namespace {

constexpr std::size_t kKeptMemory = 64 * 1024;

// An anonymous file: O_TMPFILE where the file system has it, else a named file unlinked at once.
int OpenTemporaryFile() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = folder + "/body-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

RequestBody::~RequestBody() { Reset(); }

void RequestBody::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  if (fd_ < 0 && memory_.size() + bytes.size() > kMemoryLimit && !MoveToFile()) {
    failed_ = true;
    return false;
  }
  if (fd_ >= 0) {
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
  fd_ = OpenTemporaryFile();
  if (fd_ < 0 || !WriteAll(memory_)) return false;
  std::string().swap(memory_);
  return true;
}

bool RequestBody::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::int64_t RequestBody::Read(char* dest, std::size_t size) {
  if (read_pos_ >= size_) return failed_ ? -1 : 0;
  std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - read_pos_));
  if (fd_ < 0) {
    std::memcpy(dest, memory_.data() + read_pos_, count);
  } else {
    ssize_t got;
    do {
      got = ::pread(fd_, dest, count, static_cast<off_t>(read_pos_));
    } while (got < 0 && errno == EINTR);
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
