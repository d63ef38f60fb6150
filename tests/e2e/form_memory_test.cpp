#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"

// The largest forms that are parsed, in the shapes that cost the most per byte of text, raise
// the webapp's peak resident memory by no more than the 64 MiB ("MaxMemory") that a multipart
// body may hold: a memory bound, measured from /proc, not a timing.
namespace pergola::e2e {
namespace {

constexpr long kBoundKiB = 64 * 1024;
constexpr std::size_t kUrlEncodedLimit = 10485760;

// Each case starts a webapp of its own: the peak only grows, so an earlier body would hide a
// later one's cost.
class FormMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { started_ = StartWithConf(dir_); }

  // The growth of the peak resident set while `request` is answered, in KiB, and the answer.
  long PeakGrowthKiB(const std::string& request, std::optional<Response>& answer) {
    // A first small form, so that what every request sets up once is not counted.
    EXPECT_TRUE(RoundTrip(started_.port, Request("POST", "/getuser?data=A")).has_value());
    std::optional<long> before = PeakResidentKiB(started_.app->pid());
    answer = RoundTrip(started_.port, request);
    std::optional<long> after = PeakResidentKiB(started_.app->pid());
    EXPECT_TRUE(before.has_value() && after.has_value());
    return before && after ? *after - *before : 0;
  }

  TempDir dir_;
  Started started_;
};

TEST_F(FormMemoryTest, UrlEncodedBodyOfTheDensestPairs) {
  // "a&" is a pair of a one-byte name and no value: the most pairs that 10 MiB can hold.
  std::string body = "data=A&";
  while (body.size() < kUrlEncodedLimit) body += "a&";
  body.resize(kUrlEncodedLimit);
  std::optional<Response> answer;
  long growth = PeakGrowthKiB(Request("POST", "/getuser", kUrlEncoded, body), answer);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, std::string(kEchoPrefix) + "A");
  EXPECT_LE(growth, kBoundKiB);
}

TEST_F(FormMemoryTest, MultipartBodyOfManyTinyParts) {
  // As many one-byte values as the allowance for part headers admits.
  std::vector<FormPart> parts = {{"name=\"data\"", "A"}};
  parts.resize(30000, FormPart{"name=a", "x"});
  std::optional<Response> answer;
  long growth =
      PeakGrowthKiB(Request("POST", "/getuser", kMultipart, MultipartBody("b", parts)), answer);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, std::string(kEchoPrefix) + "A");
  EXPECT_LE(growth, kBoundKiB);
}

TEST_F(FormMemoryTest, QueryStringAsLongAsTheHeadAllows) {
  std::string target = "/getuser?data=A";
  while (target.size() < 1024 * 1024 - 1024) target += "&a";
  std::optional<Response> answer;
  long growth = PeakGrowthKiB(Request("POST", target), answer);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, std::string(kEchoPrefix) + "A");
  EXPECT_LE(growth, kBoundKiB);
}

}  // namespace
}  // namespace pergola::e2e
