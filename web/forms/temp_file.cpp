/*
 * Holds one upload's temporary file on disk and removes it with its owner. Create takes the path
 * and descriptor from base::CreateTempFile, Write appends and counts bytes, and Close drops only
 * the descriptor. Release, run by destruction and move-assignment, closes and unlinks the file; a
 * moved-from object has an empty path, so it unlinks nothing.
 */
#include "web/forms/temp_file.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file.hpp"
#include "base/temp_file.hpp"

namespace pergola::web {

base::Result<TempFile> TempFile::Create(std::string_view prefix) {
  base::Result<base::NamedTempFile> created = base::CreateTempFile(prefix);
  if (!created.ok()) return created.status();
  TempFile file;
  file.path_ = std::move(created->path);
  file.fd_ = std::move(created->fd);
  return file;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      size_(std::exchange(other.size_, 0)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file this object held is deleted before it takes over the other's.
    Release();
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

TempFile::~TempFile() {
  Release();
}

base::Status TempFile::Write(std::string_view data) {
  if (fd_.get() < 0) return base::Status::Error("writing a closed temporary file");
  while (!data.empty()) {
    ssize_t written = ::write(fd_.get(), data.data(), data.size());
    if (written < 0) {
      // A write cut short by a signal is retried, and a partial write loops on the rest.
      if (errno == EINTR) continue;
      return base::Status::Error("writing " + path_ + ": " + base::ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    size_ += written;
  }
  return {};
}

void TempFile::Close() {
  fd_.reset();
}

void TempFile::Release() {
  Close();
  // Failures of unlink are ignored; clearing the path makes a second Release do nothing.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  size_ = 0;
}

}  // namespace pergola::web
