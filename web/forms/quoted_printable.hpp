#pragma once

#include <string>
#include <string_view>

#include "base/status.hpp"

namespace pergola::web {

// Incremental decoder of the quoted-printable transfer encoding (RFC 2045 6.7), fed in pieces
// of any size: splitting the input anywhere gives the same bytes.
//
// "=XX" (hexadecimal, either case) is the byte XX; "=" at the end of a line (blanks may stand
// between) is a soft line break and vanishes; blanks at the end of a line are transport padding
// and are dropped; line ends (CRLF or a bare LF) and every other byte pass through. A "=" that
// is followed by neither two hexadecimal digits nor a line end is malformed.
//
// Not thread-safe.
class QuotedPrintableDecoder {
 public:
  // Decodes the next bytes, appending the output to `out`. Fails on a malformed "="; every
  // later call then fails too.
  base::Status Feed(std::string_view in, std::string& out);
  // Ends the input, appending what was held back. Fails when an escape is left open.
  base::Status Finish(std::string& out);

 private:
  enum class State {
    kText,       // ordinary bytes
    kCr,         // after a CR, which ends a line only with an LF after it
    kEquals,     // after "="
    kEqualsHex,  // after "=" and one hexadecimal digit
    kSoftBreak,  // after "=" and blanks: only a line end may follow
    kSoftCr,     // after "=" [blanks] CR
    kFailed,
  };

  bool Take(char c, std::string& out);
  bool TakeText(char c, std::string& out);
  void FlushBlanks(std::string& out);

  State state_ = State::kText;
  // Blanks seen since the last other byte: dropped when a line end follows, output otherwise.
  std::string blanks_;
  int high_ = 0;
};

}  // namespace pergola::web
