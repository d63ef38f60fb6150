/*
 * Checks how a Range header value is parsed against a content size into a decision and a list of
 * byte ranges, how several ranges are laid out as a multipart/byteranges body whose length is
 * counted ahead, and that random boundaries are 32 lowercase hex characters.
 */
#include "http/byte_ranges.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

TEST(ByteRangesTest, ParsesAndFitsRangesToTheContent) {
  using D = RangeDecision;
  struct Case {
    const char* value;
    std::int64_t size;
    RangeDecision decision;
    std::vector<ByteRange> ranges;
  };
  // Ranges are {start, length}: an end past the content is clipped, as "bytes=1200-2000" on 1234
  // gives {1200, 34}; a suffix counts from the end, as "bytes=-100" gives {1134, 100}; a range
  // wholly outside is dropped unless none remain. Ranges adding up to more than the whole content,
  // or a unit other than bytes, give the whole content.
  const Case cases[] = {
      {"", 1234, D::kWholeContent, {}},
      {"bytes=0-9", 1234, D::kPartial, {{0, 10}}},
      {"Bytes = 0-9", 1234, D::kPartial, {{0, 10}}},
      {"bytes=1200-2000", 1234, D::kPartial, {{1200, 34}}},
      {"bytes=1200-", 1234, D::kPartial, {{1200, 34}}},
      {"bytes=-100", 1234, D::kPartial, {{1134, 100}}},
      {"bytes=-5000", 1234, D::kPartial, {{0, 1234}}},
      {"bytes=0-0, ,-1", 10, D::kPartial, {{0, 1}, {9, 1}}},
      {"bytes=20-30,2-3", 10, D::kPartial, {{2, 2}}},
      {"bytes=5000-", 1234, D::kUnsatisfiable, {}},
      {"bytes=-0", 1234, D::kUnsatisfiable, {}},
      {"bytes=0-", 0, D::kUnsatisfiable, {}},
      {"bytes=5-3", 10, D::kUnsatisfiable, {}},
      {"bytes=abc", 10, D::kUnsatisfiable, {}},
      {"bytes=1-2,x", 10, D::kUnsatisfiable, {}},
      {"bytes=+1-2", 10, D::kUnsatisfiable, {}},
      {"bytes=", 10, D::kUnsatisfiable, {}},
      {"bytes=99999999999999999999-", 10, D::kUnsatisfiable, {}},
      {"bytes=0-,0-", 10, D::kWholeContent, {}},
      // Lengths that add up past the largest size still count as more than the whole.
      {"bytes=0-,0-", std::numeric_limits<std::int64_t>::max(), D::kWholeContent, {}},
      {"bytes=1-,1-,-9223372036854775807", std::numeric_limits<std::int64_t>::max(),
       D::kWholeContent, {}},
      {"items=0-5", 10, D::kWholeContent, {}},
      {"0-5", 10, D::kWholeContent, {}},
  };
  for (const Case& c : cases) {
    RangeRequest got = ParseRangeHeader(c.value, c.size);
    EXPECT_EQ(got.decision, c.decision) << c.value;
    EXPECT_EQ(got.ranges, c.ranges) << c.value;
  }
}

TEST(ByteRangesTest, MultipartBodyLaysOutPartsAndCountsItsLength) {
  std::string content = "0123456789";
  // Parts carry only a head and a range, so the caller copies the bytes from the content; "8-9"
  // shows Content-Range uses an inclusive end.
  MultipartByteRanges body = MultipartByteRanges::Make({{0, 2}, {8, 2}}, "text/plain", 10, "BOUND");
  EXPECT_EQ(body.content_type, "multipart/byteranges; boundary=BOUND");
  std::string wire;
  for (const auto& part : body.parts) {
    wire += part.head;
    wire += content.substr(part.range.start, part.range.length);
  }
  wire += body.tail;
  EXPECT_EQ(wire,
            "--BOUND\r\nContent-Type: text/plain\r\nContent-Range: bytes 0-1/10\r\n\r\n01"
            "\r\n--BOUND\r\nContent-Type: text/plain\r\nContent-Range: bytes 8-9/10\r\n\r\n89"
            "\r\n--BOUND--\r\n");
  // The counted length must equal the assembled bytes so it can be sent as Content-Length before
  // the body.
  EXPECT_EQ(body.length, static_cast<std::int64_t>(wire.size()));
  EXPECT_EQ(UnsatisfiedContentRangeValue(10), "bytes */10");
}

TEST(ByteRangesTest, BoundariesAreFreshHexText) {
  std::string a = RandomBoundary();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls returning different text is the only freshness checked.
  EXPECT_NE(a, RandomBoundary());
}

}  // namespace
}  // namespace pergola::http
