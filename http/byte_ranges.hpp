#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Byte ranges of a representation (RFC 9110 14): parsing the "Range" field of a request against
// the content's size, and the "multipart/byteranges" body that answers several ranges at once.
// Pure functions; thread-safe.
namespace pergola::http {

// A satisfiable range, already fitted to the content: 0 <= start, 0 < length,
// start + length <= size.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

enum class RangeDecision {
  kWholeContent,   // no usable "Range": answer 200 with everything
  kPartial,        // answer 206 with `ranges`
  kUnsatisfiable,  // answer 416 with Content-Range "bytes */<size>"
};

struct RangeRequest {
  RangeDecision decision = RangeDecision::kWholeContent;
  std::vector<ByteRange> ranges;  // in the order requested, only for kPartial
};

// Evaluates the value of a "Range" field against content of `size` bytes:
// - empty value, a unit other than "bytes" (letter case ignored), or ranges whose lengths
//   together exceed `size`: kWholeContent;
// - a malformed range set, or one of which no range overlaps the content: kUnsatisfiable;
// - otherwise kPartial with the satisfiable ranges; unsatisfiable ones are dropped, an end past
//   the content is cut to its last byte and a suffix longer than the content takes all of it.
RangeRequest ParseRangeHeader(std::string_view value, std::int64_t size);

// "bytes <first>-<last>/<size>", the Content-Range of one part.
std::string ContentRangeValue(const ByteRange& range, std::int64_t size);
// "bytes */<size>", the Content-Range of a 416 answer.
std::string UnsatisfiedContentRangeValue(std::int64_t size);

// A multipart/byteranges body (RFC 9110 14.6) laid out as text to write and ranges of the
// content to write after it, so that the content itself is never copied.
struct MultipartByteRanges {
  struct Part {
    std::string head;  // boundary delimiter and part header fields, ending in an empty line
    ByteRange range;
  };
  std::string content_type;  // "multipart/byteranges; boundary=..."
  std::vector<Part> parts;
  std::string tail;         // the close delimiter
  std::int64_t length = 0;  // bytes of the whole body

  // Builds the layout for `ranges` of content of `size` bytes whose type is `part_type` (no
  // Content-Type line in the parts when it is empty), delimited by `boundary`.
  static MultipartByteRanges Make(const std::vector<ByteRange>& ranges, std::string_view part_type,
                                  std::int64_t size, std::string_view boundary);
};

// A fresh random boundary of 32 hexadecimal digits.
std::string RandomBoundary();

}  // namespace pergola::http
