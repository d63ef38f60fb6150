#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_descriptor.hpp"
#include "http/body_reader.hpp"

namespace pergola::server {

// The part of a request body that the server read before calling the handler, served to the
// handler through http::BodyReader. Up to kMemoryLimit bytes stay in memory; a longer body moves
// to an unlinked temporary file (mode 0600) in $TMPDIR or /tmp, so a large upload costs disk,
// not memory, and leaves nothing behind when the process dies.
//
// Not thread-safe; one per connection, reused through Reset().
class RequestBody : public http::BodyReader {
 public:
  static constexpr std::size_t kMemoryLimit = std::size_t{1} << 20;

  RequestBody() = default;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;
  ~RequestBody() override;

  // Empties the body and closes its file.
  void Reset();
  // Adds bytes at the end. Returns false when the temporary file cannot be made or written;
  // the body is then failed.
  bool Append(std::string_view bytes);
  // Marks the body as not readable to its end: after the bytes kept, Read() returns -1.
  void MarkFailed() { failed_ = true; }
  std::uint64_t size() const { return size_; }
  bool in_file() const { return fd_.get() >= 0; }

  // Copies the next bytes into `dest`: a count, 0 after the last byte, -1 after the last byte of
  // a failed body (and for every later call).
  std::int64_t Read(char* dest, std::size_t size) override;

 private:
  bool MoveToFile();
  bool WriteAll(std::string_view bytes);

  std::string memory_;
  base::FileDescriptor fd_;
  std::uint64_t size_ = 0;
  std::uint64_t read_pos_ = 0;
  bool failed_ = false;
};

}  // namespace pergola::server
