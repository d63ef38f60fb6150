#include "http/request_parser.hpp"

#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/ascii.hpp"
#include "http/internal/canonical_name.hpp"
#include "http/internal/char_class.hpp"
#include "http/url.hpp"

namespace pergola::http {
namespace {

// Every line function returns kNeedMore to say "line taken, go on with the next one".
constexpr ParseOutcome kNextLine{};

ParseOutcome BadRequest(BadRequestReason reason) {
  return {ParseStatus::kBadRequest, 0, reason};
}

// "HTTP/" DIGIT "." DIGIT (RFC 9112 2.3); std::nullopt for any other text.
std::optional<Version> ParseVersion(std::string_view text) {
  if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || !base::IsDigit(text[5]) ||
      text[6] != '.' || !base::IsDigit(text[7])) {
    return std::nullopt;
  }
  return Version{text[5] - '0', text[7] - '0'};
}

// One Content-Length field value: a decimal number, or a list of equal ones ("5, 5", which some
// senders produce by combining fields). Sets `length`, or checks it against the length that an
// earlier value gave (`has_length`). False for anything else (RFC 9112 6.3 item 5). Walks the
// list in place, as every request with a body has the field.
bool TakeContentLength(std::string_view value, std::int64_t& length, bool& has_length) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (bool last = false; !last;) {
    std::size_t comma = value.find(',');
    last = comma == std::string_view::npos;
    std::string_view item = base::TrimBlanks(value.substr(0, comma));
    if (!last) value.remove_prefix(comma + 1);
    if (item.empty()) return false;
    std::int64_t number = 0;
    for (char c : item) {
      if (!base::IsDigit(c) || number > (kMax - (c - '0')) / 10) return false;
      number = number * 10 + (c - '0');
    }
    if (has_length && number != length) return false;
    length = number;
    has_length = true;
  }
  return true;
}

}  // namespace

RequestParser::RequestParser(std::size_t max_head_bytes) : max_head_bytes_(max_head_bytes) {}

ParseOutcome RequestParser::Parse(std::string_view bytes) {
  if (state_ == State::kFinished) return final_;
  ParseOutcome outcome = ParseLines(bytes.substr(0, std::min(bytes.size(), max_head_bytes_)));
  if (outcome.status == ParseStatus::kNeedMore && bytes.size() >= max_head_bytes_) {
    return Finish({ParseStatus::kHeadTooLarge, 0, {}});
  }
  return outcome;
}

void RequestParser::Reset() {
  state_ = State::kRequestLine;
  line_start_ = 0;
  scan_pos_ = 0;
  host_fields_ = 0;
  has_framing_fields_ = false;
  final_ = {};
  request_.Clear();
}

// Takes each complete line of `head` once. Only the bytes after scan_pos_ are searched for the
// line end, so feeding a long line in pieces stays linear.
ParseOutcome RequestParser::ParseLines(std::string_view head) {
  while (scan_pos_ < head.size()) {
    const void* found = std::memchr(head.data() + scan_pos_, '\n', head.size() - scan_pos_);
    if (found == nullptr) {
      scan_pos_ = head.size();
      break;
    }
    std::size_t line_end = static_cast<const char*>(found) - head.data();
    std::string_view line = head.substr(line_start_, line_end - line_start_);
    // RFC 9112 2.2: CRLF ends a line, and so may a bare LF. A CR anywhere else is refused by
    // the checks of each part (it is neither a token byte nor allowed in a value).
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line_start_ = scan_pos_ = line_end + 1;
    ParseOutcome outcome =
        state_ == State::kRequestLine ? ParseRequestLine(line) : ParseFieldLine(line);
    if (outcome.status != ParseStatus::kNeedMore) return outcome;
  }
  return kNextLine;
}

// method SP request-target SP HTTP-version (RFC 9112 3), each part strictly.
ParseOutcome RequestParser::ParseRequestLine(std::string_view line) {
  // RFC 9112 2.2: empty lines before the request line are skipped.
  if (line.empty()) return kNextLine;
  std::size_t first_space = line.find(' ');
  if (first_space == std::string_view::npos) {
    return Finish(BadRequest(BadRequestReason::kMalformedRequestLine));
  }
  std::string_view method = line.substr(0, first_space);
  std::string_view rest = line.substr(first_space + 1);
  std::size_t second_space = rest.find(' ');
  if (!internal::IsToken(method)) return Finish(BadRequest(BadRequestReason::kInvalidMethod));
  if (second_space == std::string_view::npos) {
    return Finish(BadRequest(BadRequestReason::kMalformedRequestLine));
  }
  std::string_view protocol = rest.substr(second_space + 1);
  std::optional<Version> version = ParseVersion(protocol);
  if (!version) {
    // Everything after the second space is taken as the version; a space in it means the line
    // has more than three parts.
    return Finish(BadRequest(protocol.find(' ') == std::string_view::npos
                                 ? BadRequestReason::kMalformedVersion
                                 : BadRequestReason::kMalformedRequestLine));
  }
  if (version->major != 1) return Finish(BadRequest(BadRequestReason::kUnsupportedVersion));
  request_.method.assign(method);
  request_.protocol.assign(protocol);
  request_.version = *version;
  ParseOutcome outcome = ParseTarget(rest.substr(0, second_space));
  if (outcome.status != ParseStatus::kNeedMore) return outcome;
  state_ = State::kFields;
  return kNextLine;
}

ParseOutcome RequestParser::ParseTarget(std::string_view target) {
  std::optional<TargetParts> parts = SplitRequestTarget(target, request_.method == "CONNECT");
  if (!parts) return Finish(BadRequest(BadRequestReason::kInvalidTarget));
  if (!PercentDecodeInto(parts->path, false, request_.path)) {
    return Finish(BadRequest(BadRequestReason::kInvalidPathEscape));
  }
  request_.target.assign(target);
  request_.target_form = parts->form;
  request_.raw_query.assign(parts->query);
  // RFC 9112 3.2.2: the authority of an absolute-form target takes the place of "Host".
  if (parts->form == TargetForm::kAbsolute) request_.host.assign(parts->authority);
  return kNextLine;
}

// field-name ":" OWS field-value OWS (RFC 9112 5).
ParseOutcome RequestParser::ParseFieldLine(std::string_view line) {
  if (line.empty()) return FinishHead();
  // RFC 9112 5.2: obsolete line folding is refused, not unfolded.
  if (base::IsBlank(line.front())) {
    return Finish(BadRequest(BadRequestReason::kObsoleteLineFolding));
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return Finish(BadRequest(BadRequestReason::kFieldWithoutColon));
  }
  // One pass over the name checks it and brings it into canonical form, so the fields the
  // parser looks for are recognised by exact comparison.
  internal::CanonicalName name(line.substr(0, colon));
  // RFC 9112 5.1: no white space between the name and the colon.
  if (!name.is_token()) return Finish(BadRequest(BadRequestReason::kInvalidHeaderName));
  std::string_view value = base::TrimBlanks(line.substr(colon + 1));
  // RFC 9110 5.5: a value with CR, LF, NUL or another control byte is refused, not repaired.
  if (!internal::IsFieldValue(value)) {
    return Finish(BadRequest(BadRequestReason::kInvalidHeaderValue));
  }
  std::string_view canonical = name.view();
  if (canonical != "Host") {
    has_framing_fields_ =
        has_framing_fields_ || canonical == "Transfer-Encoding" || canonical == "Content-Length";
    request_.headers.AddCanonical(canonical, value);
    return kNextLine;
  }
  // RFC 9112 3.2: exactly one Host, and a valid one.
  if (++host_fields_ > 1) return Finish(BadRequest(BadRequestReason::kTooManyHosts));
  if (!IsValidHostPort(value)) return Finish(BadRequest(BadRequestReason::kMalformedHost));
  if (request_.target_form != TargetForm::kAbsolute) request_.host.assign(value);
  return kNextLine;
}

// The head is complete: the checks that need every field, then the body framing.
ParseOutcome RequestParser::FinishHead() {
  if (request_.version.minor >= 1 && host_fields_ == 0 && request_.method != "CONNECT") {
    return Finish(BadRequest(BadRequestReason::kMissingHost));
  }
  if (!has_framing_fields_) return Finish({ParseStatus::kDone, line_start_, {}});
  const std::vector<std::string>* transfer_encoding = request_.headers.Values("Transfer-Encoding");
  const std::vector<std::string>* content_length = request_.headers.Values("Content-Length");
  if (transfer_encoding != nullptr) {
    // RFC 9112 6.1 and 6.3: chunked is the only coding a request may have here, and it must be
    // the only framing; anything else cannot be delimited safely. An HTTP/1.0 peer knows no
    // transfer coding and would delimit the same bytes another way, so there it is refused too.
    if (request_.version.minor == 0) {
      return Finish(BadRequest(BadRequestReason::kTransferEncodingInHttp10));
    }
    if (content_length != nullptr) {
      return Finish(BadRequest(BadRequestReason::kTransferEncodingWithContentLength));
    }
    if (transfer_encoding->size() != 1 ||
        !base::EqualsIgnoreCase(transfer_encoding->front(), "chunked")) {
      return Finish(BadRequest(BadRequestReason::kUnsupportedTransferCoding));
    }
    request_.chunked = true;
  } else if (content_length != nullptr) {
    bool has_length = false;
    for (const std::string& value : *content_length) {
      if (!TakeContentLength(value, request_.content_length, has_length)) {
        return Finish(BadRequest(BadRequestReason::kInvalidContentLength));
      }
    }
  }
  return Finish({ParseStatus::kDone, line_start_, {}});
}

ParseOutcome RequestParser::Finish(ParseOutcome outcome) {
  state_ = State::kFinished;
  final_ = outcome;
  return outcome;
}

}  // namespace pergola::http
