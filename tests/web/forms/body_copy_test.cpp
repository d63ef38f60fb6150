/*
 * Tests CopyRequestBody, which copies a request body from a BodyReader into memory up to a byte
 * limit and, when asked, gunzips it first. Each result is a BodyCopy whose bytes, over_limit and
 * complete fields the tests check. StringBodyReader hands the body out in pieces of a chosen size,
 * so the results are also checked for not depending on how reads are split. The tests cover
 * cut-off streams, concatenated and damaged gzip, and a highly compressible body that must stop at
 * the limit.
 */
#include "web/forms/body_copy.hpp"

#include <string>

#include <gtest/gtest.h>

#include "http/compression.hpp"
#include "tests/web/string_body_reader.hpp"

namespace pergola::web {
namespace {

using testing::StringBodyReader;

// Compresses at best compression; value() takes the result as given, so a failed compression ends
// the test.
std::string Gzip(std::string_view text) {
  return http::Compress(text, http::ContentEncoding::kGzip, http::kBestCompression).value();
}

TEST(CopyRequestBodyTest, CopiesUpToTheLimit) {
  struct Row {
    std::string body;
    std::int64_t max;
    std::string want;
    bool over_limit;
  };
  // "a=12" under a limit of 3 keeps "a=1" and flags over_limit. An empty body at limit 0 is within
  // it. A negative limit acts like 0.
  const Row rows[] = {
      {"a=1", 3, "a=1", false}, {"a=12", 3, "a=1", true}, {"", 0, "", false},
      {"x", 0, "", true},       {"x", -5, "", true},
  };
  for (const Row& row : rows) {
    StringBodyReader reader(row.body, 2);
    BodyCopy copy = CopyRequestBody(reader, false, row.max);
    EXPECT_EQ(copy.bytes, row.want) << row.body;
    EXPECT_EQ(copy.over_limit, row.over_limit) << row.body;
    EXPECT_TRUE(copy.complete);
    // Bounds how far the copy reads: at most one byte past the limit, with negative limits counted
    // as 0. For limit 3 that is 4 bytes, even though pieces come two at a time.
    EXPECT_LE(reader.consumed(), static_cast<std::size_t>(std::max<std::int64_t>(row.max, 0)) + 1);
  }
}

TEST(CopyRequestBodyTest, BodyThatBreaksOffIsIncomplete) {
  // The reader breaks off after 4 bytes. The copy keeps those bytes and reports itself incomplete
  // rather than failing.
  StringBodyReader reader("a=1&b=2", 1, 4);
  BodyCopy copy = CopyRequestBody(reader, false, 100);
  EXPECT_FALSE(copy.complete);
  EXPECT_EQ(copy.bytes, "a=1&");
}

TEST(CopyRequestBodyTest, DecompressesGzip) {
  const std::string text = "data=" + std::string(3000, 'x');
  const std::string gz = Gzip(text);
  struct Row {
    const char* label;
    std::string body;
    std::string want;
  };
  // Concatenated gzip members decode as one text. Bytes after a member that are not gzip are
  // dropped. A plain body gives no bytes at all.
  const Row rows[] = {
      {"one member", gz, text},
      {"two members", gz + Gzip("&more=1"), text + "&more=1"},
      {"garbage after a member", gz + "garbage", text},
      {"not gzip at all", "data=plain", ""},
  };
  for (const Row& row : rows) {
    // Each row is read a byte at a time and again in a single piece.
    for (std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      StringBodyReader reader(row.body, piece);
      BodyCopy copy = CopyRequestBody(reader, true, 1 << 20);
      EXPECT_EQ(copy.bytes, row.want) << row.label;
      EXPECT_FALSE(copy.over_limit) << row.label;
    }
  }
}

TEST(CopyRequestBodyTest, BrokenStreamGivesTheTextUpToTheBreak) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "v" + std::to_string(i) + "&";
  const std::string gz = Gzip(text);
  // Only the first half of the compressed stream is available.
  StringBodyReader reader(gz.substr(0, gz.size() / 2));
  BodyCopy copy = CopyRequestBody(reader, true, 1 << 20);
  EXPECT_GT(copy.bytes.size(), text.size() / 4);
  EXPECT_LT(copy.bytes.size(), text.size());
  // A match at position 0 means the copy is a prefix of the original text.
  EXPECT_EQ(text.rfind(copy.bytes, 0), 0u);
}

TEST(CopyRequestBodyTest, DecompressionStopsJustPastTheLimit) {
  // 16 MiB of zeros compress to some 16 KiB: the output must stop, not expand.
  const std::string bomb = Gzip(std::string(16 << 20, '\0'));
  StringBodyReader reader(bomb, 4096);
  BodyCopy copy = CopyRequestBody(reader, true, 1000);
  EXPECT_TRUE(copy.over_limit);
  // Output stops exactly at the limit of 1000 bytes.
  EXPECT_EQ(copy.bytes.size(), 1000u);
  // Reading stops too: the reader never reaches the end of the compressed input.
  EXPECT_LT(reader.consumed(), bomb.size());
  // Compressed input longer than the limit is cut short as well.
  const std::string gz = Gzip("a=1&b=2");
  StringBodyReader short_reader(gz);
  EXPECT_TRUE(
      CopyRequestBody(short_reader, true, static_cast<std::int64_t>(gz.size()) - 1).over_limit);
}

}  // namespace
}  // namespace pergola::web
