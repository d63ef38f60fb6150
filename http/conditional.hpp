#pragma once

#include <ctime>
#include <string_view>

#include "http/header_map.hpp"

// Conditional requests (RFC 9110 13) on a representation that is known only by its modification
// time: no entity tag is ever produced, so a tag in "If-Match" or "If-None-Match" never matches,
// while "*" matches in both. Pure functions; thread-safe.
namespace pergola::http {

enum class Precondition {
  kProceed,             // answer as usual
  kNotModified,         // answer 304
  kPreconditionFailed,  // answer 412
};

// Evaluates the preconditions of a request with `method` and `headers` on a representation last
// modified at `modified` (seconds since the epoch; 0 means unknown, and date conditions are then
// ignored), in the order of RFC 9110 13.2.2: If-Match, else If-Unmodified-Since; then
// If-None-Match, else If-Modified-Since (GET and HEAD only). A date that does not parse, and an
// empty field, are ignored.
Precondition EvaluatePreconditions(std::string_view method, const HeaderMap& headers,
                                   std::time_t modified);

// Whether a "Range" field may be honoured under the request's "If-Range" (RFC 9110 13.1.5):
// true without "If-Range"; with a date, only when it equals `modified` exactly; with an entity
// tag, or anything else, never (the whole representation is sent instead).
bool IfRangeAllowsPartial(const HeaderMap& headers, std::time_t modified);

}  // namespace pergola::http
