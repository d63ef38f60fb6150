#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_descriptor.hpp"
#include "base/status.hpp"

namespace pergola::web {

// A file of its own in the temporary folder, deleted when the object is destroyed. It is
// created exclusively (O_EXCL) with mode 0600 under a random name that begins with the given
// prefix, so no other request or user can have opened or pre-placed it.
//
// Move-only. Not thread-safe; a file belongs to one request.
class TempFile {
 public:
  // Creates an empty file named `prefix` plus a random suffix in base::TempFolder(). Fails
  // with the reason when the file cannot be created.
  static base::Result<TempFile> Create(std::string_view prefix);

  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Closes the descriptor if still open and removes the file.
  ~TempFile();

  // Appends all of `data`. Fails when the file is closed or the write fails (disk full, ...).
  base::Status Write(std::string_view data);
  // Closes the descriptor, keeping the file: a form may hold many files, so none keeps a
  // descriptor open after it is written.
  void Close();

  // The absolute path; empty for a default-constructed or moved-from object.
  const std::string& path() const { return path_; }
  // The number of bytes written.
  std::int64_t size() const { return size_; }

 private:
  void Release();

  std::string path_;
  base::FileDescriptor fd_;
  std::int64_t size_ = 0;
};

}  // namespace pergola::web
