#include "web/forms/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace pergola::web {

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

base::Result<TempFile> TempFile::Create(std::string_view prefix) {
  std::string folder = TempFolder();
  std::string name = folder;
  if (name.back() != '/') name.push_back('/');
  name.append(prefix);
  name.append("XXXXXX");
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600 under a random name, so it
  // never opens a file or link that someone placed there beforehand.
  int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) {
    return base::Status::Error("creating a temporary file in " + folder + ": " +
                               std::strerror(errno));
  }
  TempFile file;
  file.path_.assign(buffer.data());
  file.fd_ = fd;
  return file;
}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

TempFile::~TempFile() {
  Release();
}

base::Status TempFile::Write(std::string_view data) {
  if (fd_ < 0) return base::Status::Error("writing a closed temporary file");
  while (!data.empty()) {
    ssize_t written = ::write(fd_, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return base::Status::Error("writing " + path_ + ": " + std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    size_ += written;
  }
  return {};
}

void TempFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TempFile::Release() {
  Close();
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  size_ = 0;
}

}  // namespace pergola::web
