#pragma once

namespace pergola::http {

// What one call of an incremental parser or decoder reached.
enum class ParseStatus {
  kNeedMore,      // the input ended before the message part did: call again with more bytes
  kDone,          // the part is complete
  kBadRequest,    // the bytes are not a valid message; answer 400 and close the connection
  kHeadTooLarge,  // the header section did not end within the parser's limit; answer 431
};

}  // namespace pergola::http
