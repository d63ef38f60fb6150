#include "http/request_parser.hpp"

namespace pergola::http {

RequestParser::RequestParser(std::size_t max_head_bytes) : max_head_bytes_(max_head_bytes) {}

ParseOutcome RequestParser::Parse(std::string_view) { return {ParseStatus::kBadRequest, 0, ""}; }

void RequestParser::Reset() {
  state_ = State::kRequestLine;
  line_start_ = 0;
  scan_pos_ = 0;
  host_fields_ = 0;
  final_ = {};
  request_ = {};
}

}  // namespace pergola::http
