#include "http/byte_ranges.hpp"

#include <limits>
#include <optional>
#include <random>

#include "base/ascii.hpp"

namespace pergola::http {
namespace {

// Digits only: RFC 9110 14.1.1 allows no sign and no blanks inside a position.
std::optional<std::int64_t> ParsePosition(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!base::IsDigit(c)) return std::nullopt;
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// One range-spec: "first-last", "first-" or "-suffix". Returns false when malformed; sets
// `range` to nullopt when it is well formed but does not overlap the content.
bool ParseRangeSpec(std::string_view spec, std::int64_t size, std::optional<ByteRange>& range) {
  range.reset();
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view first_text = base::Trim(spec.substr(0, dash));
  std::string_view last_text = base::Trim(spec.substr(dash + 1));
  if (first_text.empty()) {
    std::optional<std::int64_t> suffix = ParsePosition(last_text);
    if (!suffix) return false;
    // RFC 9110 14.1.3: a suffix of zero bytes, or any suffix of empty content, is unsatisfiable.
    if (*suffix > 0 && size > 0)
      range = ByteRange{size - std::min(*suffix, size), std::min(*suffix, size)};
    return true;
  }
  std::optional<std::int64_t> first = ParsePosition(first_text);
  if (!first) return false;
  std::int64_t last = size - 1;
  if (!last_text.empty()) {
    std::optional<std::int64_t> parsed = ParsePosition(last_text);
    if (!parsed || *parsed < *first) return false;
    last = std::min(*parsed, size - 1);
  }
  if (*first < size) range = ByteRange{*first, last - *first + 1};
  return true;
}

}  // namespace

RangeRequest ParseRangeHeader(std::string_view value, std::int64_t size) {
  value = base::Trim(value);
  if (value.empty()) return {};
  std::size_t equals = value.find('=');
  // RFC 9110 14.2: a range unit the server does not know makes the field be ignored.
  if (equals == std::string_view::npos ||
      !base::EqualsIgnoreCase(base::Trim(value.substr(0, equals)), "bytes")) {
    return {};
  }
  RangeRequest result;
  bool any_spec = false;
  bool exceeds_size = false;
  std::int64_t total = 0;  // lengths so far, while they fit in `size` (no overflow past it)
  for (std::string_view spec : base::Split(value.substr(equals + 1), ',')) {
    spec = base::Trim(spec);
    if (spec.empty()) continue;  // RFC 9110 5.6.1: empty list elements are allowed
    any_spec = true;
    std::optional<ByteRange> range;
    if (!ParseRangeSpec(spec, size, range)) return {RangeDecision::kUnsatisfiable, {}};
    if (!range) continue;
    exceeds_size = exceeds_size || range->length > size - total;
    if (!exceeds_size) total += range->length;
    result.ranges.push_back(*range);
  }
  if (!any_spec || result.ranges.empty()) return {RangeDecision::kUnsatisfiable, {}};
  // Ranges that together ask for more than the whole are served as the whole: cheaper for both
  // sides, and it defuses requests made of many overlapping ranges.
  if (exceeds_size) return {};
  result.decision = RangeDecision::kPartial;
  return result;
}

std::string ContentRangeValue(const ByteRange& range, std::int64_t size) {
  return "bytes " + std::to_string(range.start) + "-" +
         std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

std::string UnsatisfiedContentRangeValue(std::int64_t size) {
  return "bytes */" + std::to_string(size);
}

MultipartByteRanges MultipartByteRanges::Make(const std::vector<ByteRange>& ranges,
                                              std::string_view part_type, std::int64_t size,
                                              std::string_view boundary) {
  MultipartByteRanges body;
  body.content_type = "multipart/byteranges; boundary=" + std::string(boundary);
  for (const ByteRange& range : ranges) {
    std::string head = body.parts.empty() ? "" : "\r\n";
    head.append("--").append(boundary).append("\r\n");
    if (!part_type.empty()) head.append("Content-Type: ").append(part_type).append("\r\n");
    head.append("Content-Range: ").append(ContentRangeValue(range, size)).append("\r\n\r\n");
    body.length += static_cast<std::int64_t>(head.size()) + range.length;
    body.parts.push_back({std::move(head), range});
  }
  body.tail.append("\r\n--").append(boundary).append("--\r\n");
  body.length += static_cast<std::int64_t>(body.tail.size());
  return body;
}

std::string RandomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string boundary;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = device();
    for (int j = 0; j < 8; ++j, bits >>= 4) boundary += kHex[bits & 0xF];
  }
  return boundary;
}

}  // namespace pergola::http
