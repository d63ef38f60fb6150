/*
 * Opens and reads files with POSIX calls and turns each errno into a Status error that carries the
 * system's text and an ErrorKind. ReadWholeFile chains OpenForReading, fstat and ReadToEnd, and
 * puts the step and the path in front of each failure. The FileDescriptor closes the file whenever
 * the function returns.
 */
#include "base/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace pergola::base {

std::string ErrnoText(int error) {
  return std::generic_category().message(error);
}

ErrorKind OpenErrorKind(int error) {
  return error == ENOENT ? ErrorKind::kNotFound : ErrorKind::kUnopenable;
}

Result<FileDescriptor> OpenForReading(const std::string& path, int extra_flags) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags));
  // When open fails the descriptor holds -1, so its destructor closes nothing.
  if (fd.get() < 0) return Status::Error(OpenErrorKind(errno), ErrnoText(errno));
  return fd;
}

Result<std::string> ReadToEnd(int fd, std::size_t expected_size) {
  std::string text;
  text.reserve(expected_size);
  char chunk[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    // A read of zero bytes is the end of the file.
    if (got == 0) return text;
    // A read interrupted by a signal before any data arrived is retried instead of being reported.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Status::Error(ErrorKind::kUnreadable, ErrnoText(errno));
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

Result<FileContent> ReadWholeFile(const std::string& path, ReadOptions options) {
  Result<FileDescriptor> fd = OpenForReading(path, options.nonblocking ? O_NONBLOCK : 0);
  if (!fd.ok()) return Status::Error(fd.kind(), "open " + path + ": " + fd.message());
  FileContent content;
  std::size_t size = 0;
  struct stat info {};
  // A failing fstat is not an error: the id stays zero and nothing is reserved.
  if (::fstat(fd->get(), &info) == 0) {
    content.id = {info.st_dev, info.st_ino};
    // Only a regular file's size is used for the reservation.
    if (S_ISREG(info.st_mode)) size = static_cast<std::size_t>(info.st_size);
  }
  Result<std::string> text = ReadToEnd(fd->get(), size);
  if (!text.ok()) return Status::Error(text.kind(), "read " + path + ": " + text.message());
  content.text = std::move(*text);
  return content;
}

}  // namespace pergola::base
