#include "http/bad_request_reason.hpp"

namespace pergola::http {
namespace {

struct NamedReason {
  BadRequestReason reason;
  std::string_view text;
};

// The reasons that the 400 answer names; every other one is answered "400 Bad Request" alone.
constexpr NamedReason kNamedReasons[] = {
    {BadRequestReason::kUnsupportedVersion, "unsupported protocol version"},
    {BadRequestReason::kMissingHost, "missing required Host header"},
    {BadRequestReason::kTooManyHosts, "too many Host headers"},
    {BadRequestReason::kMalformedHost, "malformed Host header"},
    {BadRequestReason::kInvalidHeaderName, "invalid header name"},
    {BadRequestReason::kInvalidHeaderValue, "invalid header value"},
};

}  // namespace

std::string_view AnswerText(BadRequestReason reason) {
  for (const NamedReason& named : kNamedReasons) {
    if (named.reason == reason) return named.text;
  }
  return {};
}

}  // namespace pergola::http
