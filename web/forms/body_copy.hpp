#pragma once

#include <cstdint>
#include <string>

#include "http/body_reader.hpp"

namespace pergola::web {

// The "CopyRequestBody" copy of a request body.
struct BodyCopy {
  // At most the limit's worth of the body, decompressed when it was marked "gzip".
  std::string bytes;
  // False when the body broke off (the client went away) before its end or the limit; `bytes`
  // then holds what arrived.
  bool complete = true;
  // True when the body, or its decompressed form, is longer than the limit; `bytes` then holds
  // its first bytes only, and values parsed from them would be cut short.
  bool over_limit = false;
};

// Reads at most `max_bytes` + 1 bytes of `body` (one more than kept, to tell a body that fits
// from a longer one); the rest of the body is left unread. With `gzip`, the bytes read are
// decompressed (RFC 1952, members one after the other) as they arrive and decompression stops
// after `max_bytes` + 1 bytes of output, so a small compressed body cannot expand without
// bound. A compressed stream that breaks off, or is followed by bytes that are no further
// member, gives the output up to the break; bytes that do not begin a compressed stream give
// an empty copy. Not thread-safe for one `body`.
BodyCopy CopyRequestBody(http::BodyReader& body, bool gzip, std::int64_t max_bytes);

}  // namespace pergola::web
