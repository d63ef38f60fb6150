/*
 * Tests ServeContent and WritePlainError through a real ResponseWriter. Serve builds a fresh
 * HTTP/1.1 request, presets answer fields and calls ServeContent with a name, a modification time
 * and shared 10-byte content. It then finishes the answer as a connection would and masks the Date
 * value. The cases cover full and HEAD answers, conditional requests, single, unsatisfiable and
 * multiple ranges, type sniffing and preset encodings.
 */
#include "http/serve_content.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "http/mime_types.hpp"
#include "http/response_writer.hpp"

namespace pergola::http {
namespace {

// These two constants are paired: the tests expect Last-Modified to read kModifiedText when
// serving with kModified, and If-Modified-Since with that text to count as unchanged.
constexpr std::time_t kModified = 784111777;
constexpr const char* kModifiedText = "Sun, 06 Nov 1994 08:49:37 GMT";

// The wire with the value of its Date field replaced by "D".
std::string WithoutDate(std::string wire) {
  std::size_t start = wire.find("\r\nDate: ");
  if (start == std::string::npos) return wire;
  // 8 skips "\r\nDate: ". Unlike the writer tests, the Date form is not checked.
  start += 8;
  return wire.replace(start, wire.find("\r\n", start) - start, "D");
}

// The value of the field `name` in a wire head; empty when it is absent.
std::string FieldValue(const std::string& wire, const std::string& name) {
  // Requiring CR LF before the name keeps the status line from matching. The added 4 skips that CR
  // LF plus ": ". Matching is case-sensitive.
  std::size_t start = wire.find("\r\n" + name + ": ");
  if (start == std::string::npos) return "";
  start += name.size() + 4;
  return wire.substr(start, wire.find("\r\n", start) - start);
}

// Serves one answer through a real writer and returns the wire bytes, the Date value replaced by
// "D".
class ServeContentTest : public ::testing::Test {
 protected:
  // The tests rely on ".css" resolving to text/css after this call.
  ServeContentTest() : writer_(dates_, log_) { InstallMimeTypes("/nonexistent/mime.types"); }

  std::string Serve(std::string method, std::vector<std::pair<std::string, std::string>> fields,
                    std::string_view name = "site.css", std::time_t modified = kModified,
                    std::vector<std::pair<std::string, std::string>> preset = {}) {
    // The request is rebuilt each call so fields do not carry over. Preset fields are set after
    // Reset so they act like a handler's own fields.
    request_ = Request();
    request_.method = std::move(method);
    request_.protocol = "HTTP/1.1";
    for (auto& [field, value] : fields) request_.headers.Add(field, std::move(value));
    writer_.Reset(request_, nullptr);
    for (auto& [field, value] : preset) writer_.header().Set(field, std::move(value));
    ServeContent(request_, writer_, name, modified, content_);
    writer_.GiveDefaultStatus();
    writer_.Finish();
    std::string wire;
    writer_.output().ForEachPiece([&](std::string_view piece) { wire += piece; });
    return WithoutDate(wire);
  }

  // Ten digits make ranges easy to read: "bytes=2-5" gives "2345", and "-2" gives the last two
  // bytes, "89".
  std::shared_ptr<const std::string> content_ = std::make_shared<std::string>("0123456789");
  DateCache dates_;
  ErrorLog log_ = [](std::string_view) {};
  Request request_;
  ResponseWriter writer_;
};

// HEAD states the same length and fields as GET but sends no body.
TEST_F(ServeContentTest, FullAnswerAndHeadCarryTheSameHeader) {
  const std::string head =
      std::string("Accept-Ranges: bytes\r\nContent-Length: 10\r\n") +
      "Content-Type: text/css; charset=utf-8\r\nLast-Modified: " + kModifiedText +
      "\r\nDate: D\r\n\r\n";
  EXPECT_EQ(Serve("GET", {}), "HTTP/1.1 200 OK\r\n" + head + "0123456789");
  EXPECT_EQ(Serve("HEAD", {}), "HTTP/1.1 200 OK\r\n" + head);
}

TEST_F(ServeContentTest, ContentIsQueuedByReference) {
  Serve("GET", {});
  bool shared = false;
  writer_.output().ForEachPiece(
      [&](std::string_view piece) { shared = shared || piece.data() == content_->data(); });
  EXPECT_TRUE(shared);
}

// The 304 keeps Last-Modified but drops the preset Content-Encoding. An If-Match tag that does not
// match gives 412 with an empty body and length 0.
TEST_F(ServeContentTest, NotModifiedAndFailedPreconditionCarryNoContentFields) {
  std::string wire = Serve("GET", {{"If-Modified-Since", kModifiedText}}, "site.css", kModified,
                           {{"Content-Encoding", "gzip"}});
  EXPECT_EQ(wire, std::string("HTTP/1.1 304 Not Modified\r\nLast-Modified: ") + kModifiedText +
                      "\r\nDate: D\r\n\r\n");
  wire = Serve("GET", {{"If-Match", "\"tag\""}});
  EXPECT_EQ(wire.substr(0, wire.find("\r\n")), "HTTP/1.1 412 Precondition Failed");
  EXPECT_EQ(wire.find("Content-Type"), std::string::npos);
  EXPECT_NE(wire.find("Content-Length: 0\r\n"), std::string::npos);
}

TEST_F(ServeContentTest, SingleRangeAndUnsatisfiableRange) {
  EXPECT_EQ(Serve("GET", {{"Range", "bytes=2-5"}}),
            std::string("HTTP/1.1 206 Partial Content\r\nAccept-Ranges: bytes\r\n") +
                "Content-Length: 4\r\nContent-Range: bytes 2-5/10\r\n"
                "Content-Type: text/css; charset=utf-8\r\nLast-Modified: " +
                kModifiedText + "\r\nDate: D\r\n\r\n2345");
  std::string body = "416 range not satisfiable\n";
  EXPECT_EQ(Serve("GET", {{"Range", "bytes=50-"}}),
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nContent-Range: bytes */10\r\nContent-Type: text/plain; charset=utf-8\r\n"
                "Last-Modified: " +
                kModifiedText + "\r\nX-Content-Type-Options: nosniff\r\nDate: D\r\n\r\n" + body);
  // A stale If-Range turns the range request into a full answer.
  std::string wire = Serve("GET", {{"Range", "bytes=2-5"}, {"If-Range", "\"x\""}});
  EXPECT_EQ(wire.substr(0, 17), "HTTP/1.1 200 OK\r\n");
}

// "0-1,-2" asks for bytes 0-1 and 8-9. The stated length must equal the assembled body, and each
// part carries its own type and range before the closing boundary.
TEST_F(ServeContentTest, SeveralRangesGoOutAsMultipartWithTheirLength) {
  std::string wire = Serve("GET", {{"Range", "bytes=0-1,-2"}});
  const std::string kPrefix = "multipart/byteranges; boundary=";
  std::string type = FieldValue(wire, "Content-Type");
  ASSERT_EQ(type.substr(0, kPrefix.size()), kPrefix);
  std::string boundary = type.substr(kPrefix.size());
  EXPECT_EQ(boundary.size(), 32u);
  std::string body = wire.substr(wire.find("\r\n\r\n") + 4);
  EXPECT_EQ(FieldValue(wire, "Content-Length"), std::to_string(body.size()));
  EXPECT_EQ(body, "--" + boundary +
                      "\r\nContent-Type: text/css; charset=utf-8\r\nContent-Range: bytes "
                      "0-1/10\r\n\r\n01\r\n--" +
                      boundary +
                      "\r\nContent-Type: text/css; charset=utf-8\r\nContent-Range: bytes "
                      "8-9/10\r\n\r\n89\r\n--" +
                      boundary + "--\r\n");
}

// With no extension the type is sniffed from the content, for HEAD too. A modification time of 0
// sends no Last-Modified.
TEST_F(ServeContentTest, TypeIsSniffedWithoutKnownExtensionAlsoForHead) {
  for (const char* method : {"GET", "HEAD"}) {
    std::string wire = Serve(method, {}, "static/README", 0);
    EXPECT_NE(wire.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(wire.find("Last-Modified"), std::string::npos);
  }
}

// With an encoding preset, ServeContent states no length, so the writer's own Content-Length comes
// after Date.
TEST_F(ServeContentTest, EncodedContentLeavesFramingToTheWriter) {
  std::string wire = Serve("GET", {}, "site.css", kModified, {{"Content-Encoding", "gzip"}});
  EXPECT_NE(wire.find("Content-Encoding: gzip\r\n"), std::string::npos);
  // The writer states the length of a body that fits its buffer.
  EXPECT_NE(wire.find("Date: D\r\nContent-Length: 10\r\n"), std::string::npos);
}

TEST(WritePlainErrorTest, WritesTextWithNosniffAndItsLength) {
  DateCache dates;
  ErrorLog log = [](std::string_view) {};
  ResponseWriter writer(dates, log);
  Request request;
  request.method = "GET";
  writer.Reset(request, nullptr);
  // The preset 1234 must be replaced by 19, the 18 text bytes plus the added newline.
  writer.header().Set("Content-Length", "1234");
  WritePlainError(writer, 404, "404 page not found");
  writer.Finish();
  std::string wire;
  writer.output().ForEachPiece([&](std::string_view piece) { wire += piece; });
  EXPECT_EQ(wire.substr(0, wire.find("\r\nDate")),
            "HTTP/1.1 404 Not Found\r\nContent-Length: 19\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff");
  EXPECT_EQ(wire.substr(wire.size() - 19), "404 page not found\n");
}

}  // namespace
}  // namespace pergola::http
