/*
 * Tests RequestForm, which gathers form values from a request's query and body, and
 * FormBodyDemand, which reports how many body bytes a build will read. The table-driven cases fix
 * the order of values (an urlencoded body before the query, the query before multipart parts) and
 * which methods and content types get their bodies read. Other tests pin the exact urlencoded size
 * limit, reads of any size, building once until Reset, temporary files that Reset removes, and the
 * body copy kept under copy_request_body.
 */
#include "web/forms/request_form.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/compression.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/web/forms/values_dump.hpp"
#include "tests/web/string_body_reader.hpp"
#include "web/config/settings.hpp"
#include "web/forms/urlencoded.hpp"

namespace pergola::web {
namespace {

using testing::Dump;
using testing::StringBodyReader;

// An empty content_type adds no header at all, which the NoContentType cases rely on.
http::Request MakeRequest(std::string method, std::string query, std::string content_type = "") {
  http::Request req;
  req.method = std::move(method);
  req.raw_query = std::move(query);
  if (!content_type.empty()) req.headers.Add("Content-Type", std::move(content_type));
  return req;
}

Settings FormSettings(std::int64_t max_memory, bool copy_request_body) {
  Settings settings;
  settings.max_memory = max_memory;
  settings.copy_request_body = copy_request_body;
  return settings;
}

const char kUrlEncoded[] = "application/x-www-form-urlencoded";
const char kMultipartB[] = "multipart/form-data; boundary=B";

// Builds a one-part body with boundary B; `extra` is appended to the Content-Disposition line, so
// a filename parameter turns the part into a file. For name data and value A the body is 62 bytes,
// and its header block ends at byte 52.
std::string MultipartBody(std::string_view name, std::string_view value,
                          std::string_view extra = "") {
  return "--B\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"" +
         std::string(extra) + "\r\n\r\n" + std::string(value) + "\r\n--B--\r\n";
}

struct BuildCase {
  const char* label;
  std::string method;
  std::string content_type;
  std::string query;
  std::string body;
  std::string want;  // Dump of "data"
};

class BuildWithBodyTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildWithBodyTest, OrdersBodyQueryMultipart) {
  const BuildCase& c = GetParam();
  http::Request req = MakeRequest(c.method, c.query, c.content_type);
  StringBodyReader body(c.body);
  RequestForm form;
  form.BuildWithBody(req, body, Settings{});
  // Expected to be true even when the body is rejected or cut short.
  EXPECT_TRUE(form.built());
  EXPECT_EQ(Dump(form.values(), "data"), c.want);
}

// Method names match exactly, so Post reads nothing, while the urlencoded type matches in any
// letter case and with parameters; a parameter named twice in differing case rejects it. Multipart
// is read for DELETE too, but only when spelled in lower case, and a file part gives no value. A
// bad query escape stops the multipart step, and a multipart body cut at byte 50 of 62 still keeps
// the query's B.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildWithBodyTest,
    ::testing::Values(
        BuildCase{"QueryOnly", "POST", "", "data=A", "", "[A]"},
        BuildCase{"UrlEncodedBody", "POST", kUrlEncoded, "", "data=A", "[A]"},
        BuildCase{"BodyBeforeQuery", "POST", kUrlEncoded, "data=B", "data=A", "[A][B]"},
        BuildCase{"EmptyFirstValueStays", "POST", kUrlEncoded, "data=B", "data=", "[][B]"},
        BuildCase{"PutAndPatchReadBodies", "PUT", kUrlEncoded, "", "data=A", "[A]"},
        BuildCase{"Patch", "PATCH", kUrlEncoded + std::string(";charset=utf-8"), "", "data=A",
                  "[A]"},
        BuildCase{"DeleteReadsNoUrlEncodedBody", "DELETE", kUrlEncoded, "", "data=A", "-"},
        BuildCase{"MethodNamesExact", "Post", kUrlEncoded, "", "data=A", "-"},
        BuildCase{"MediaTypeLetterCase", "POST", "Application/X-WWW-Form-Urlencoded; charset=utf-8",
                  "", "data=A", "[A]"},
        BuildCase{"NoContentType", "POST", "", "", "data=A", "-"},
        BuildCase{"TextPlain", "POST", "text/plain", "", "data=A", "-"},
        BuildCase{"ParameterNamedTwice", "POST", kUrlEncoded + std::string("; a=1; A=1"), "",
                  "data=A", "-"},
        BuildCase{"LineEndsKept", "POST", kUrlEncoded, "", "data=hello\r\n", "[hello\r\n]"},
        BuildCase{"MultipartAfterQuery", "POST", kMultipartB, "data=B", MultipartBody("data", "A"),
                  "[B][A]"},
        BuildCase{"MultipartForEveryMethod", "DELETE", kMultipartB, "", MultipartBody("data", "A"),
                  "[A]"},
        BuildCase{"MultipartNeedsLowerCaseText", "POST", "Multipart/Form-Data; boundary=B", "",
                  MultipartBody("data", "A"), "-"},
        BuildCase{"FilePartGivesNoValue", "POST", kMultipartB, "",
                  MultipartBody("data", "A", "; filename=\"a.txt\""), "-"},
        BuildCase{"MalformedQueryStopsMultipart", "POST", kMultipartB, "x=%zz",
                  MultipartBody("data", "A"), "-"},
        BuildCase{"MultipartCutShort", "POST", kMultipartB, "data=B",
                  MultipartBody("data", "A").substr(0, 50), "[B]"}),
    [](const auto& info) { return info.param.label; });

// A body of exactly kMaxUrlEncodedBodyBytes is parsed; one byte more drops every body value.
// Reading stops at the limit plus one byte, even for a body 100000 bytes over.
TEST(RequestFormTest, UrlEncodedBodyLimitIsExact) {
  const std::string head = "data=A&x=";
  for (std::int64_t size :
       {kMaxUrlEncodedBodyBytes, kMaxUrlEncodedBodyBytes + 1, kMaxUrlEncodedBodyBytes + 100000}) {
    http::Request req = MakeRequest("POST", "", kUrlEncoded);
    StringBodyReader body(head + std::string(size - head.size(), 'x'), 100000);
    RequestForm form;
    form.BuildWithBody(req, body, Settings{});
    EXPECT_EQ(form.values().First("data"), size <= kMaxUrlEncodedBodyBytes ? "A" : "") << size;
    EXPECT_LE(body.consumed(), static_cast<std::size_t>(kMaxUrlEncodedBodyBytes) + 1);
  }
}

// A body longer than the parser's read buffer, in reads of any size, gives the values of the
// whole text: pieces that a read or the buffer cuts in two come out whole.
TEST(RequestFormTest, UrlEncodedBodyInReadsOfAnySize) {
  std::string text;
  // Pairs with escapes, plus signs, runs of up to 299 x's and both separators, until the text
  // passes 20000 bytes.
  for (int i = 0; text.size() < 20000; ++i) {
    text += "k" + std::to_string(i) + "=v%2" + std::to_string(i % 10) + "+" +
            std::string(i % 300, 'x') + (i % 3 == 0 ? ";" : "&");
  }
  text += "data=%zz&data=last";
  FormValues whole;
  // The reference values come from one whole-text parse, which reports malformed because of %zz
  // yet keeps every good pair, so data=last is the first data value.
  ASSERT_FALSE(ParseUrlEncoded(text, whole));
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{8191}, text.size()}) {
    http::Request req = MakeRequest("POST", "", kUrlEncoded);
    StringBodyReader body(text, piece);
    RequestForm form;
    form.BuildWithBody(req, body, Settings{});
    EXPECT_TRUE(std::equal(form.values().begin(), form.values().end(), whole.begin(), whole.end()))
        << piece;
    EXPECT_EQ(form.values().First("data"), "last");
  }
}

// When the body read breaks off, none of its pairs are kept, not even data=A that arrived before
// the break, while the query's q=1 is kept.
TEST(RequestFormTest, BodyThatBreaksOffGivesNoBodyValues) {
  http::Request req = MakeRequest("POST", "q=1", kUrlEncoded);
  StringBodyReader body("data=A&more=B", 3, 9);
  RequestForm form;
  form.BuildWithBody(req, body, Settings{});
  EXPECT_EQ(Dump(form.values(), "data"), "-");
  EXPECT_EQ(form.values().First("q"), "1");
}

// Even with an urlencoded content type the body is not touched (0 bytes consumed), and
// BuildFromQuery gives the same values.
TEST(RequestFormTest, GetAndHeadReadQueryOnly) {
  for (const char* method : {"GET", "HEAD"}) {
    http::Request req = MakeRequest(method, "data=Q", kUrlEncoded);
    StringBodyReader body("data=A");
    RequestForm form;
    form.BuildWithBody(req, body, Settings{});
    EXPECT_EQ(Dump(form.values(), "data"), "[Q]");
    EXPECT_EQ(body.consumed(), 0u);
    RequestForm lazy;
    lazy.BuildFromQuery(req);
    EXPECT_EQ(Dump(lazy.values(), "data"), "[Q]");
  }
}

// After the first build, later BuildFromQuery and BuildWithBody calls change nothing and read no
// body; Reset clears both the values and the built flag.
TEST(RequestFormTest, BuiltOnceUntilReset) {
  RequestForm form;
  form.BuildFromQuery(MakeRequest("GET", "data=1"));
  form.BuildFromQuery(MakeRequest("GET", "data=2"));
  StringBodyReader body("data=3");
  form.BuildWithBody(MakeRequest("POST", "", kUrlEncoded), body, Settings{});
  EXPECT_EQ(Dump(form.values(), "data"), "[1]");
  EXPECT_EQ(body.consumed(), 0u);
  form.Reset();
  EXPECT_FALSE(form.built());
  EXPECT_TRUE(form.values().empty());
}

class RequestFormFilesTest : public test_support::TempFolderTest {};

// max_memory 10 sends the 100-byte file part to a temporary file in the fixture's folder, which
// stays until Reset removes it.
TEST_F(RequestFormFilesTest, TemporaryFilesLiveUntilReset) {
  http::Request req = MakeRequest("POST", "", kMultipartB);
  StringBodyReader body(MultipartBody("f", std::string(100, 'x'), "; filename=big"));
  RequestForm form;
  form.BuildWithBody(req, body, FormSettings(10, false));
  ASSERT_EQ(form.files().size(), 1u);
  EXPECT_FALSE(form.files()[0].in_memory());
  EXPECT_EQ(Files().size(), 1u);
  form.Reset();
  EXPECT_TRUE(form.files().empty());
  EXPECT_TRUE(Files().empty());
}

std::string Gzip(std::string_view text) {
  return http::Compress(text, http::ContentEncoding::kGzip, http::kBestCompression).value();
}

// With copy_request_body set, the body is copied, inflated when it is gzip, and cut at max_memory
// bytes. The urlencoded values are then parsed from the copy, so a cut copy gives none, and a gzip
// header on a plain body gives an empty copy and no values.
TEST(RequestFormTest, CopyRequestBodyFeedsTheUrlEncodedStep) {
  struct Row {
    const char* label;
    std::string body;
    bool gzip;
    std::int64_t max_memory;
    std::string want_copy;
    std::string want;  // Dump of "data"
  };
  // This is kMaxUrlEncodedBodyBytes + 5 bytes, past the urlencoded limit, yet its row expects the
  // value, since only max_memory (20 << 20) bounds the copy.
  const std::string big = "data=" + std::string(kMaxUrlEncodedBodyBytes, 'x');
  const Row rows[] = {
      {"plain", "data=A", false, 100, "data=A", "[A]"},
      {"no ten MiB limit on the copy", big, false, 20 << 20, big, "[" + big.substr(5) + "]"},
      {"longer than MaxMemory", "data=ABCDEF", false, 8, "data=ABC", "-"},
      {"gzip", Gzip("data=Z"), true, 100, "data=Z", "[Z]"},
      {"gzip longer than MaxMemory", Gzip("data=" + std::string(200, 'z')), true, 100,
       "data=" + std::string(95, 'z'), "-"},
      {"not gzip", "data=A", true, 100, "", "-"},
  };
  for (const Row& row : rows) {
    http::Request req = MakeRequest("POST", "", kUrlEncoded);
    if (row.gzip) req.headers.Add("Content-Encoding", "gzip");
    StringBodyReader body(row.body);
    RequestForm form;
    form.BuildWithBody(req, body, FormSettings(row.max_memory, true));
    EXPECT_EQ(form.body_copy(), row.want_copy) << row.label;
    EXPECT_EQ(Dump(form.values(), "data"), row.want) << row.label;
  }
}

// copy_request_body leaves a multipart body uncopied, and its parts still parse.
TEST(RequestFormTest, NoCopyOfAMultipartBody) {
  http::Request req = MakeRequest("POST", "", kMultipartB);
  StringBodyReader body(MultipartBody("data", "A"));
  RequestForm form;
  form.BuildWithBody(req, body, FormSettings(100, true));
  EXPECT_EQ(form.body_copy(), "");
  EXPECT_EQ(form.values().First("data"), "A");
}

// 0 means the body is not read, kAll means all of it (multipart), and kUrl means the urlencoded
// limit plus one byte. With copy on, DELETE with text/plain asks for max_memory plus one, 1000 + 1
// = 1001, while GET asks for nothing. A quoted parameter naming multipart does not count,
// multipart needs a boundary, and a bad query escape turns multipart off.
TEST(FormBodyDemandTest, SaysHowMuchOfTheBodyIsRead) {
  struct Row {
    std::string method;
    std::string content_type;
    bool copy;
    std::uint64_t want;
    std::string query = "";
  };
  const std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t kUrl = kMaxUrlEncodedBodyBytes + 1;
  const Row rows[] = {
      {"GET", kMultipartB, true, 0},
      {"HEAD", kUrlEncoded, false, 0},
      {"POST", kUrlEncoded, false, kUrl},
      {"PATCH", "Application/X-WWW-Form-Urlencoded; q=1", false, kUrl},
      {"DELETE", kUrlEncoded, false, 0},
      {"POST", "text/plain", false, 0},
      {"POST", "", false, 0},
      {"DELETE", kMultipartB, false, kAll},
      {"POST", "Multipart/Form-Data; boundary=B", false, 0},
      {"POST", kMultipartB, true, kAll},
      {"POST", kMultipartB, false, 0, "x=%zz"},
      {"POST", "multipart/form-data", false, 0},
      {"POST", "application/x-www-form-urlencoded; x=\"multipart/form-data\"", true, kUrl},
      {"DELETE", "text/plain", true, 1001},
  };
  for (const Row& row : rows) {
    http::Request req = MakeRequest(row.method, row.query, row.content_type);
    EXPECT_EQ(FormBodyDemand(req, FormSettings(1000, row.copy)), row.want)
        << row.method << " " << row.content_type << " " << row.copy;
  }
}

}  // namespace
}  // namespace pergola::web
