// Range fields against content of any size, up to the largest: every range handed out must lie
// inside the content, and the multipart/byteranges layout built from them must add up.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/fuzz_support.hpp"
#include "http/byte_ranges.hpp"

namespace {

using pergola::http::ByteRange;
using pergola::http::MultipartByteRanges;
using pergola::http::ParseRangeHeader;
using pergola::http::RangeDecision;
using pergola::http::RangeRequest;

void CheckLayout(const RangeRequest& request, std::int64_t size) {
  MultipartByteRanges layout =
      MultipartByteRanges::Make(request.ranges, "text/plain", size, "0123456789abcdef");
  PERGOLA_FUZZ_CHECK(layout.parts.size() == request.ranges.size());
  std::int64_t length = static_cast<std::int64_t>(layout.tail.size());
  for (const MultipartByteRanges::Part& part : layout.parts) {
    length += static_cast<std::int64_t>(part.head.size()) + part.range.length;
  }
  PERGOLA_FUZZ_CHECK(length == layout.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Integers come from the end of the input, so the text stays readable at its front.
  std::int64_t content_size;
  switch (provider.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: content_size = provider.ConsumeIntegralInRange<std::int64_t>(0, 100); break;
    case 1: content_size = std::numeric_limits<std::int64_t>::max(); break;
    case 2: content_size = 0; break;
    default:
      content_size = provider.ConsumeIntegralInRange<std::int64_t>(
          0, std::numeric_limits<std::int64_t>::max());
  }
  std::string value = provider.ConsumeRemainingBytesAsString();
  RangeRequest request = ParseRangeHeader(value, content_size);
  if (request.decision != RangeDecision::kPartial) {
    PERGOLA_FUZZ_CHECK(request.ranges.empty());
    return 0;
  }
  PERGOLA_FUZZ_CHECK(!request.ranges.empty());
  std::int64_t total = 0;
  for (const ByteRange& range : request.ranges) {
    PERGOLA_FUZZ_CHECK(range.start >= 0 && range.length > 0);
    PERGOLA_FUZZ_CHECK(range.start <= content_size - range.length);
    PERGOLA_FUZZ_CHECK(total <= content_size - range.length);  // all together fit in the content
    total += range.length;
    std::string content_range = pergola::http::ContentRangeValue(range, content_size);
    PERGOLA_FUZZ_CHECK(content_range.starts_with("bytes "));
  }
  // The layout adds its heads to the content's length: sizes of real files leave room for them.
  if (content_size <= std::numeric_limits<std::int64_t>::max() / 2) {
    CheckLayout(request, content_size);
  }
  return 0;
}
