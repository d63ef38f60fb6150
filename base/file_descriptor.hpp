#pragma once

#include <unistd.h>

#include <utility>

namespace pergola::base {

// Owns a POSIX file descriptor and closes it when it goes out of scope. A negative value owns
// nothing (the result of a failed open). Not copyable.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor to an owner that closes it (fdopendir, for example).
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace pergola::base
