#include "base/temp_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/file.hpp"

namespace pergola::base {

std::string TempFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

Result<NamedTempFile> CreateTempFile(std::string_view prefix) {
  std::string folder = TempFolder();
  NamedTempFile file;
  file.path = folder;
  if (file.path.back() != '/') file.path.push_back('/');
  file.path.append(prefix);
  file.path.append("XXXXXX");
  // mkostemp creates the file with O_CREAT | O_EXCL and mode 0600 under a random name, writing
  // the name over the Xs, so it never opens a file or link that someone placed there.
  file.fd.reset(::mkostemp(file.path.data(), O_CLOEXEC));
  if (file.fd.get() < 0) {
    return Status::Error(OpenErrorKind(errno),
                         "creating a temporary file in " + folder + ": " + ErrnoText(errno));
  }
  return file;
}

Result<FileDescriptor> OpenUnlinkedTempFile(std::string_view prefix) {
#ifdef O_TMPFILE
  FileDescriptor anonymous(
      ::open(TempFolder().c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600));
  if (anonymous.get() >= 0) return anonymous;
#endif
  Result<NamedTempFile> named = CreateTempFile(prefix);
  if (!named.ok()) return named.status();
  ::unlink(named->path.c_str());
  return std::move(named->fd);
}

}  // namespace pergola::base
