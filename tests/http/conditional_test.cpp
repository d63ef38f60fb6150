/*
 * Tests EvaluatePreconditions and IfRangeAllowsPartial. The first decides from a request's method,
 * its conditional header fields and the resource's last-modified time whether to proceed, answer
 * not modified, or fail the precondition. The second decides whether a range request may be served
 * in part. In the rows, a modified time of 0 is an unknown time.
 */
#include "http/conditional.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

constexpr std::time_t kModified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
constexpr const char* kAt = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr const char* kBefore = "Sun, 06 Nov 1994 08:49:36 GMT";
constexpr const char* kAfter = "Mon, 07 Nov 1994 08:49:37 GMT";

// Builds a HeaderMap from name-value pairs in order, so repeated names collect their values.
HeaderMap Fields(const std::vector<std::pair<std::string, std::string>>& fields) {
  HeaderMap headers;
  for (const auto& [name, value] : fields) headers.Add(name, value);
  return headers;
}

TEST(ConditionalTest, EvaluatesPreconditionsInOrder) {
  using P = Precondition;
  struct Case {
    const char* name;
    const char* method;
    std::vector<std::pair<std::string, std::string>> fields;
    std::time_t modified;
    Precondition want;
  };
  const Case cases[] = {
      {"none", "GET", {}, kModified, P::kProceed},
      {"ims equal", "GET", {{"If-Modified-Since", kAt}}, kModified, P::kNotModified},
      {"ims later", "HEAD", {{"If-Modified-Since", kAfter}}, kModified, P::kNotModified},
      {"ims earlier", "GET", {{"If-Modified-Since", kBefore}}, kModified, P::kProceed},
      {"ims bad date", "GET", {{"If-Modified-Since", "yesterday"}}, kModified, P::kProceed},
      {"ims not get", "POST", {{"If-Modified-Since", kAt}}, kModified, P::kProceed},
      {"ims unknown time", "GET", {{"If-Modified-Since", kAt}}, 0, P::kProceed},
      {"ius earlier", "GET", {{"If-Unmodified-Since", kBefore}}, kModified, P::kPreconditionFailed},
      {"ius equal", "GET", {{"If-Unmodified-Since", kAt}}, kModified, P::kProceed},
      {"if-match star", "GET", {{"If-Match", "*"}}, kModified, P::kProceed},
      {"if-match tag", "GET", {{"If-Match", "\"abc\""}}, kModified, P::kPreconditionFailed},
      {"if-match star hides ius",
       "GET",
       {{"If-Match", "\"a\", *"}, {"If-Unmodified-Since", kBefore}},
       kModified,
       P::kProceed},
      {"inm star", "GET", {{"If-None-Match", "*"}}, kModified, P::kNotModified},
      {"inm star not get", "DELETE", {{"If-None-Match", "*"}}, kModified, P::kPreconditionFailed},
      {"inm tag hides ims",
       "GET",
       {{"If-None-Match", "W/\"x\""}, {"If-Modified-Since", kAt}},
       kModified,
       P::kProceed},
      {"empty fields", "GET", {{"If-Match", " "}, {"If-None-Match", ""}}, kModified, P::kProceed},
  };
  for (const Case& c : cases) {
    // If-Modified-Since counts only for GET and HEAD, and only with a known time. If-Match holding
    // only a tag fails. A present If-Match outranks If-Unmodified-Since, and a present
    // If-None-Match outranks If-Modified-Since. If-None-Match of * answers not modified for GET
    // but fails for DELETE, and blank fields count as absent.
    EXPECT_EQ(EvaluatePreconditions(c.method, Fields(c.fields), c.modified), c.want) << c.name;
  }
}

TEST(ConditionalTest, IfRangeAllowsPartialOnlyForTheExactDate) {
  // With no If-Range, the partial answer is allowed. A date allows it only when it equals a known
  // modified time, and an entity tag never does here.
  EXPECT_TRUE(IfRangeAllowsPartial(Fields({}), kModified));
  EXPECT_TRUE(IfRangeAllowsPartial(Fields({{"If-Range", kAt}}), kModified));
  EXPECT_FALSE(IfRangeAllowsPartial(Fields({{"If-Range", kAfter}}), kModified));
  EXPECT_FALSE(IfRangeAllowsPartial(Fields({{"If-Range", "\"tag\""}}), kModified));
  EXPECT_FALSE(IfRangeAllowsPartial(Fields({{"If-Range", kAt}}), 0));
}

}  // namespace
}  // namespace pergola::http
