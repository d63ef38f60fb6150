/*
 * Tests how a content coding is chosen from Accept-Encoding, compression in the gzip and deflate
 * formats, and the BodyCompression policy, which combines the method, the body length and the
 * client's acceptance. Output is checked by inflating it again with zlib.
 */
#include "http/compression.hpp"

#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

namespace pergola::http {
namespace {

// Inflates data with zlib into a 1 MiB buffer and returns exactly the bytes produced. As zlib
// defines, window_bits 15 expects the zlib wrapper and 15 + 16 the gzip wrapper.
std::string Inflate(const std::string& data, int window_bits) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, window_bits), Z_OK);
  std::string out(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  inflateEnd(&stream);
  return out;
}

TEST(CompressionTest, ChoosesTheCodingFromAcceptEncoding) {
  using E = ContentEncoding;
  struct Case {
    const char* value;
    ContentEncoding want;
  };
  const Case cases[] = {
      {"", E::kIdentity},
      {"gzip", E::kGzip},
      {" deflate , gzip", E::kDeflate},
      {"br, identity, gzip", E::kIdentity},
      {"*", E::kGzip},
      {"GZIP, Deflate", E::kIdentity},
      {"gzip;q=0.5, deflate;q=0.8", E::kDeflate},
      {"gzip;q=0.8, deflate;q=0.8", E::kGzip},
      {"deflate;q=0.5, gzip", E::kGzip},
      {"gzip;q=0", E::kIdentity},
      {"gzip;q=abc, deflate;q=0.1", E::kDeflate},
      {"br;q=1, gzip;level=1", E::kGzip},
  };
  // The rows show that names match case-sensitively and a missing q means 1. A q of 0 or an
  // unreadable q drops that coding, and unknown parameters are ignored. Among equal weights, the
  // coding listed first wins, identity included.
  for (const Case& c : cases) EXPECT_EQ(ChooseContentEncoding(c.value), c.want) << c.value;

  HeaderMap headers;
  headers.Add("Accept-Encoding", "br;q=1");
  headers.Add("Accept-Encoding", "deflate");
  // Repeated Accept-Encoding fields are read together as one list.
  EXPECT_EQ(ChooseContentEncoding(headers), E::kDeflate);
  EXPECT_EQ(ContentEncodingName(E::kGzip), "gzip");
  EXPECT_EQ(ContentEncodingName(E::kIdentity), "");
}

TEST(CompressionTest, CompressesInTheNamedFormat) {
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "line " + std::to_string(i % 17) + "\n";
  auto gzip = Compress(data, ContentEncoding::kGzip, kBestCompression);
  ASSERT_TRUE(gzip.ok());
  // Gzip output starts with the two gzip magic bytes.
  EXPECT_EQ(gzip->substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(Inflate(*gzip, 15 + 16), data);
  // The 2000 lines repeat only 17 distinct texts, so the test expects output under a tenth of the
  // input.
  EXPECT_LT(gzip->size(), data.size() / 10);

  auto deflate = Compress(data, ContentEncoding::kDeflate, 42);  // bad level: zlib's default
  ASSERT_TRUE(deflate.ok());
  EXPECT_EQ(Inflate(*deflate, 15), data);

  auto empty = Compress("", ContentEncoding::kGzip, kBestCompression);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(Inflate(*empty, 15 + 16), "");
  EXPECT_EQ(*Compress(data, ContentEncoding::kIdentity, 9), data);
}

TEST(CompressionTest, BodyCompressionNeedsMethodLengthAndAcceptance) {
  BodyCompression policy{.min_length = 20, .level = 9, .methods = {"GET", "POST"}};
  HeaderMap accepts;
  accepts.Add("Accept-Encoding", "gzip");
  // A length equal to min_length qualifies and one less does not. The method must be listed and
  // matches case-sensitively, and without Accept-Encoding nothing is compressed.
  EXPECT_EQ(policy.Choose("POST", accepts, 20), ContentEncoding::kGzip);
  EXPECT_EQ(policy.Choose("GET", accepts, 19), ContentEncoding::kIdentity);
  EXPECT_EQ(policy.Choose("PUT", accepts, 100), ContentEncoding::kIdentity);
  EXPECT_EQ(policy.Choose("get", accepts, 100), ContentEncoding::kIdentity);
  EXPECT_EQ(policy.Choose("GET", HeaderMap(), 100), ContentEncoding::kIdentity);
}

}  // namespace
}  // namespace pergola::http
