#pragma once

#include <sys/types.h>

#include <cerrno>
#include <ostream>

namespace pergola::test_support {

// How the read side of a test's connection stopped giving bytes. A test that means "the server
// closed the connection" asserts kClosed: a read limit that passed (kTimedOut) proves nothing,
// and a reset can lose answer bytes that a clean close delivers.
enum class StreamEnd {
  kOpen,      // no read has come to an end yet
  kClosed,    // end of stream: the peer closed its side
  kReset,     // the peer reset the connection
  kTimedOut,  // nothing arrived within the read limit; the connection may still be open
  kFailed,    // any other read error
};

// What a read that gave no bytes says: recv(2)'s result and, when it is negative, errno.
inline StreamEnd EndOfRead(ssize_t got, int error) {
  if (got == 0) return StreamEnd::kClosed;
  if (error == EAGAIN || error == EWOULDBLOCK) return StreamEnd::kTimedOut;
  if (error == ECONNRESET) return StreamEnd::kReset;
  return StreamEnd::kFailed;
}

inline std::ostream& operator<<(std::ostream& out, StreamEnd end) {
  switch (end) {
    case StreamEnd::kOpen:
      return out << "open";
    case StreamEnd::kClosed:
      return out << "closed";
    case StreamEnd::kReset:
      return out << "reset";
    case StreamEnd::kTimedOut:
      return out << "timed out";
    case StreamEnd::kFailed:
      return out << "read error";
  }
  return out << "?";
}

}  // namespace pergola::test_support
