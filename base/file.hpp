#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/file_descriptor.hpp"
#include "base/status.hpp"

// Reading files, with the system's own error texts and the kind of each failure.
//
//   base::Result<base::FileContent> file = base::ReadWholeFile("conf/app.conf");
//   if (file.kind() == base::ErrorKind::kNotFound) ...   // "open conf/app.conf: No such file..."
//
// A caller that words its errors its own way builds on OpenForReading and ReadToEnd, whose
// messages are the errno text alone.
namespace pergola::base {

// The system's text for an errno value: "No such file or directory" for ENOENT.
std::string ErrnoText(int error);

// The kind of a failure to open or create a file: kNotFound for ENOENT, kUnopenable otherwise.
ErrorKind OpenErrorKind(int error);

// Opens `path` read-only and close-on-exec, with `extra_flags` (O_NONBLOCK, O_DIRECTORY, ...)
// added. Errors: kNotFound or kUnopenable, the errno text as message.
Result<FileDescriptor> OpenForReading(const std::string& path, int extra_flags = 0);

// Reads `fd` from its position to its end; `expected_size` (the file's size, say) is room
// reserved up front. Errors: kUnreadable, the errno text as message; so is a non-blocking
// descriptor with no data yet (EAGAIN).
Result<std::string> ReadToEnd(int fd, std::size_t expected_size = 0);

// Which file a name leads to: two names of one file (a link, "a/../a.conf") give equal ids.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileContent {
  FileId id;  // zero when the file system does not tell it
  std::string text;
};

struct ReadOptions {
  // Opens without waiting: a FIFO with no writer then reads as empty instead of stalling the
  // open until one comes.
  bool nonblocking = false;
};

// The whole content of the file at `path`. Errors name the step and the path:
// "open PATH: <errno text>" (kNotFound or kUnopenable), "read PATH: <errno text>" (kUnreadable;
// a folder is opened but not read). Thread-safe.
Result<FileContent> ReadWholeFile(const std::string& path, ReadOptions options = {});

}  // namespace pergola::base
