#pragma once

#include <cstddef>
#include <string_view>

#include "http/bad_request_reason.hpp"
#include "http/parse_status.hpp"
#include "http/request.hpp"

namespace pergola::http {

// What one call of RequestParser::Parse reached.
struct ParseOutcome {
  ParseStatus status = ParseStatus::kNeedMore;
  // With kDone: the length of the head (leading empty lines, request line, fields and the empty
  // line that ends them); the body, if any, starts right after. 0 otherwise.
  std::size_t consumed = 0;
  // With kBadRequest: the rule the request broke. kNone otherwise.
  BadRequestReason reason = BadRequestReason::kNone;
};

// The header section limit the server uses: 1 MiB of head plus the 4096 bytes it reads beyond.
inline constexpr std::size_t kDefaultMaxHeadBytes = (std::size_t{1} << 20) + 4096;

// Turns the head of one HTTP/1.1 request (RFC 9112 2-6) into a typed Request.
//
//   RequestParser parser;
//   ParseOutcome outcome = parser.Parse(received);  // all bytes of this request so far
//   while (outcome.status == ParseStatus::kNeedMore) {
//     ReadMore(received);
//     outcome = parser.Parse(received);
//   }
//   if (outcome.status == ParseStatus::kDone) {
//     Serve(parser.request(), received.substr(outcome.consumed));  // the body starts there
//   }
//
// The parser is strict wherever leniency would let two parties frame a message differently
// (request smuggling): a bare CR, obsolete line folding, a Transfer-Encoding other than chunked,
// Transfer-Encoding with Content-Length, Transfer-Encoding in an HTTP/1.0 request, and differing
// Content-Length values are all bad input.
// A bare LF is accepted as a line end, and empty lines before the request line are skipped.
//
// Not thread-safe; one parser belongs to one connection and is reused through Reset().
class RequestParser {
 public:
  // `max_head_bytes`: the head, leading empty lines included, must end within this many bytes.
  explicit RequestParser(std::size_t max_head_bytes = kDefaultMaxHeadBytes);

  // `bytes` is everything received so far for this request, starting at its first byte; the
  // caller keeps it contiguous and only ever appends to it between calls (it may move it).
  // Returns kNeedMore until the head is complete; lines already parsed and bytes already searched
  // are not looked at again. kDone: request() is filled and `consumed` is the head's length.
  // kBadRequest (with its reason) or kHeadTooLarge: the request is to be refused.
  // Once kDone or a failure is returned, later calls return the same outcome until Reset().
  // Only complete lines are examined, so a request split anywhere gives the same outcome.
  ParseOutcome Parse(std::string_view bytes);

  // The request parsed so far; complete after kDone. Owns all its bytes.
  Request& request() { return request_; }
  const Request& request() const { return request_; }

  // Makes the parser ready for the next request on the connection.
  void Reset();

 private:
  enum class State { kRequestLine, kFields, kFinished };

  ParseOutcome ParseLines(std::string_view head);
  ParseOutcome ParseRequestLine(std::string_view line);
  ParseOutcome ParseTarget(std::string_view target);
  ParseOutcome ParseFieldLine(std::string_view line);
  ParseOutcome FinishHead();
  ParseOutcome Finish(ParseOutcome outcome);

  std::size_t max_head_bytes_;
  State state_ = State::kRequestLine;
  std::size_t line_start_ = 0;  // offset of the first byte of the line not yet parsed
  std::size_t scan_pos_ = 0;    // no LF lies in [line_start_, scan_pos_)
  int host_fields_ = 0;
  bool has_framing_fields_ = false;  // a Transfer-Encoding or Content-Length field was seen
  ParseOutcome final_;  // repeated once state_ is kFinished
  Request request_;
};

}  // namespace pergola::http
