/*
 * Decides from the modification time alone whether a request proceeds, gets a 304 or gets a 412.
 * EvaluatePreconditions combines MatchEntityTags, which only recognises "*", with DateOf, which
 * yields a date only for a known time and a field that parses; IfRangeAllowsPartial compares an
 * If-Range date on its own.
 */
#include "http/conditional.hpp"

#include <optional>

#include "base/ascii.hpp"
#include "http/date.hpp"

namespace pergola::http {
namespace {

enum class Match { kAbsent, kMatches, kFails };

// An "If-Match" or "If-None-Match" list: only its "*" element can match, as no entity tag is
// ever produced.
Match MatchEntityTags(const HeaderMap& headers, std::string_view name) {
  std::string_view value = base::Trim(headers.Get(name));
  // Get reads only the field's first value; an absent or blank field gives kAbsent, which lets the
  // date condition take over.
  if (value.empty()) return Match::kAbsent;
  for (std::string_view element : base::Split(value, ',')) {
    if (base::Trim(element) == "*") return Match::kMatches;
  }
  return Match::kFails;
}

// The date of a field, when present and valid and the modification time is known.
std::optional<std::time_t> DateOf(const HeaderMap& headers, std::string_view name,
                                  std::time_t modified) {
  // Zero stands for an unknown time, so the date condition is dropped rather than compared.
  if (modified == 0) return std::nullopt;
  std::string_view value = base::Trim(headers.Get(name));
  if (value.empty()) return std::nullopt;
  return ParseHttpDate(value);
}

bool IsGetOrHead(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

}  // namespace

Precondition EvaluatePreconditions(std::string_view method, const HeaderMap& headers,
                                   std::time_t modified) {
  Match if_match = MatchEntityTags(headers, "If-Match");
  if (if_match == Match::kFails) return Precondition::kPreconditionFailed;
  if (if_match == Match::kAbsent) {
    std::optional<std::time_t> since = DateOf(headers, "If-Unmodified-Since", modified);
    // A change after the client's date fails: modified 1000 against a parsed 999 answers 412,
    // against 1000 it goes on.
    if (since && modified > *since) return Precondition::kPreconditionFailed;
  }
  Match if_none_match = MatchEntityTags(headers, "If-None-Match");
  if (if_none_match == Match::kMatches) {
    return IsGetOrHead(method) ? Precondition::kNotModified : Precondition::kPreconditionFailed;
  }
  // RFC 9110 13.1.3: If-Modified-Since is ignored when If-None-Match is present.
  if (if_none_match == Match::kAbsent && IsGetOrHead(method)) {
    std::optional<std::time_t> since = DateOf(headers, "If-Modified-Since", modified);
    // Equal seconds count as unmodified: modified 1000 with a parsed 1000 answers 304.
    if (since && modified <= *since) return Precondition::kNotModified;
  }
  return Precondition::kProceed;
}

bool IfRangeAllowsPartial(const HeaderMap& headers, std::time_t modified) {
  std::string_view value = base::Trim(headers.Get("If-Range"));
  if (value.empty()) return true;
  std::optional<std::time_t> date = ParseHttpDate(value);
  // An entity tag or malformed text does not parse and so disables the range, as does an unknown
  // time.
  return date && modified != 0 && *date == modified;
}

}  // namespace pergola::http
