#pragma once

#include <cstddef>
#include <cstdint>

namespace pergola::http {

// The body of the current request, as the handler side reads it: the decoded bytes (chunked
// framing removed), in order, once. Implemented by the server.
class BodyReader {
 public:
  virtual ~BodyReader() = default;
  // Copies up to `size` bytes of the body into `dest`. Returns the number of bytes copied, 0 at
  // the end of the body, or -1 when the body cannot be read to its end (the client went away,
  // the read deadline passed, the chunked framing is malformed); every later call returns -1.
  virtual std::int64_t Read(char* dest, std::size_t size) = 0;
};

}  // namespace pergola::http
