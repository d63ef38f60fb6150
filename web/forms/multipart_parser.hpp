#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.hpp"
#include "http/header_map.hpp"

// The wire format of multipart bodies (RFC 2046 5.1): a stream parser that reports parts as
// they arrive. What the parts mean to a form is multipart_form.hpp's concern.
namespace pergola::web {

// The header blocks of all parts of one body, each counted with kMultipartPartOverheadBytes
// more for what keeping a part costs, may take at most kMaxMultipartHeaderBytes: this bounds
// the names, file names and part records a body can make us hold, however many parts it has.
inline constexpr std::size_t kMaxMultipartHeaderBytes = 10485760;
inline constexpr std::size_t kMultipartPartOverheadBytes = 256;

// What the parser reports, in body order. A failing status stops the parse with it.
class MultipartHandler {
 public:
  virtual ~MultipartHandler() = default;
  // A part begins; `headers` are its header fields (canonical names).
  virtual base::Status OnPartBegin(http::HeaderMap headers) = 0;
  // The next bytes of the current part's body, in pieces of any size.
  virtual base::Status OnPartData(std::string_view data) = 0;
  // The current part's body is complete.
  virtual base::Status OnPartEnd() = 0;
};

// Incremental multipart parser, fed the body in pieces of any size: splitting the body
// anywhere gives the same parts. The preamble before the first delimiter line and the epilogue
// after the closing one are ignored. A delimiter is CRLF "--" boundary, then either "--"
// (closing) or optional blanks and CRLF; "--" boundary followed by anything else is data.
// Part headers are "Name: value" lines (folded lines joined with a blank) up to an empty line;
// any other line is malformed.
//
// Not thread-safe; `handler` must outlive the parser.
class MultipartParser {
 public:
  // `boundary` must not be empty.
  MultipartParser(std::string_view boundary, MultipartHandler& handler);

  // Parses the next bytes. Fails on a malformed header block, on header blocks over
  // kMaxMultipartHeaderBytes, or with the handler's failure; every later call returns the same
  // failure. Bytes after the closing delimiter are ignored.
  base::Status Feed(std::string_view data);
  // True once the closing delimiter has been read.
  bool done() const { return state_ == State::kDone; }

 private:
  enum class State { kPreamble, kHeaders, kBody, kDone, kFailed };
  enum class Scan { kFound, kNone, kNeedMore };
  struct Delimiter {
    std::size_t start = 0;  // where its CRLF stands
    std::size_t end = 0;    // just past its line
    bool closing = false;
  };

  base::Status Run();
  base::Status RunText(std::size_t& pos, bool& need_more);
  base::Status RunHeaders(std::size_t& pos, bool& need_more);
  Scan FindDelimiter(std::size_t from, Delimiter& found) const;
  // Just after a header block: whether its final CRLF starts a delimiter or the body. Moves
  // `pos` past the CRLF when it is the body's and scans again; false when more bytes must come.
  bool ResolveBodyStart(std::size_t& pos, Scan& scan, Delimiter& found);
  base::Status AddHeaderLine(std::string_view line);
  base::Status EmitData(std::size_t from, std::size_t to);
  base::Status ChargeHeaderBytes(std::size_t bytes);

  std::string delimiter_;
  MultipartHandler& handler_;
  State state_ = State::kPreamble;
  base::Status error_;
  // Bytes received and not yet consumed. It starts as CRLF so that a delimiter on the body's
  // first line is found like any other.
  std::string pending_ = "\r\n";
  std::vector<std::pair<std::string, std::string>> fields_;
  std::size_t header_bytes_ = 0;
  // Just after a header block, whose final CRLF is still in `pending_`.
  bool body_start_ = false;
};

}  // namespace pergola::web
