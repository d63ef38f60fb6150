#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"

// Attacks through the real executable: request targets that try to leave the static folder,
// requests that two parties could frame two ways, client values that try to become header
// lines, inputs at every size limit, and hostile values in the pages that show them.
namespace pergola::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHidden = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
constexpr std::string_view kSecret = "the secret beside the static folder";
constexpr std::string_view kSiblingSecret = "the secret of another folder";
constexpr std::size_t kMaxHeadBytes = (std::size_t{1} << 20) + 4096;
constexpr std::size_t kUrlEncodedLimit = 10485760;

std::string Hex(std::size_t value) {
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// `body` as one chunk (with `extension` after its size) and the last chunk.
std::string OneChunk(std::string_view body, std::string_view extension = "") {
  return Hex(body.size()) + std::string(extension) + "\r\n" + std::string(body) + "\r\n0\r\n\r\n";
}

// A url-encoded POST to /getuser whose framing fields are written as given.
std::string PostForm(std::string_view framing, std::string_view body) {
  return "POST /getuser HTTP/1.1\r\nHost: x\r\n" + std::string(kUrlEncoded) + std::string(framing) +
         "\r\n" + std::string(body);
}

// `request` with each CR LF of its head turned into a bare LF; the body stays as it is.
std::string WithBareLf(std::string_view request) {
  std::size_t head_end = request.find("\r\n\r\n") + 4;
  std::string out;
  for (char c : request.substr(0, head_end)) {
    if (c != '\r') out += c;
  }
  return out + std::string(request.substr(head_end));
}

// The answer of a refused request: 400, the connection closes, nothing follows.
void ExpectRefused(Connection& connection, std::string_view reason = "") {
  std::optional<Response> answer = connection.Read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status_line, "HTTP/1.1 400 Bad Request" + std::string(reason));
  EXPECT_EQ(answer->Field("Connection"), "close");
  EXPECT_TRUE(connection.IsClosedByPeer());
  EXPECT_EQ(connection.ReadUntilClose(0ms), "");
}

// The next answer is the echo of `value`; with `stays_open` a further request on the same
// connection is answered next (nothing was left over as a request of its own), else the
// connection closes with nothing after the echo.
void ExpectEchoThen(Connection& connection, std::string_view value, bool stays_open) {
  std::optional<Response> answer = connection.Read();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, std::string(kEchoPrefix) + std::string(value));
  if (!stays_open) {
    EXPECT_EQ(answer->Field("Connection"), "close");
    EXPECT_TRUE(connection.IsClosedByPeer());
    EXPECT_EQ(connection.ReadUntilClose(0ms), "");
    return;
  }
  ASSERT_TRUE(connection.Send(Request("POST", "/getuser?data=probe", "Content-Length: 0\r\n")));
  std::optional<Response> probe = connection.Read();
  ASSERT_TRUE(probe.has_value());
  EXPECT_EQ(probe->body, std::string(kEchoPrefix) + "probe");
}

class SecurityStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("static/css/site.css", "a{}");
    dir_.Write("secret.txt", kSecret);
    sibling_.Write("secret.txt", kSiblingSecret);
    sibling_.Write("inner/public.txt", "public");
  }

  std::string SiblingName() const { return sibling_.path().filename().string(); }

  TempDir dir_;
  TempDir sibling_;  // a folder beside the working folder
};

TEST_F(SecurityStaticTest, NoSpellingOfATargetReachesOutsideTheFolder) {
  Started started = StartWithConf(dir_);
  const std::string sibling = SiblingName();
  const std::string absolute = sibling_.path().string();
  struct Case {
    std::string target;
    int status;
  };
  const Case cases[] = {
      {"/static/%252e%252e/secret.txt", 404},
      {"/static/%252e%252e%252fsecret.txt", 404},
      {"/static/.%2e/secret.txt", 404},
      {"/static/%2e./secret.txt", 404},
      {"/static%2f..%2fsecret.txt", 404},
      {"/static/css%2f%2e%2e%2f%2e%2e%2fsecret.txt", 404},
      {"/static/%c0%ae%c0%ae/secret.txt", 404},
      {"/static/%e0%80%ae%e0%80%ae/secret.txt", 404},
      {"/static/..%c0%afsecret.txt", 404},
      {"/static/..%c1%9csecret.txt", 404},
      {"/static/\xc0\xae\xc0\xae/secret.txt", 404},
      {"/static/%00/../secret.txt", 404},
      {std::string("/static/..\0/secret.txt", 22), 400},
      {"/static/css/site.css/../../secret.txt", 404},
      {"//static//..//secret.txt", 404},
      {"/static//..//..//" + sibling + "//secret.txt", 404},
      {"/static/../../" + sibling + "/secret.txt", 404},
      {"/static/css/%2e%2e/%2e%2e/%2e%2e/" + sibling + "/secret.txt", 404},
      {"/static/" + absolute + "/secret.txt", 404},
      {"/static/" + std::string(40, '.') + "/secret.txt", 404},
      {"http://x/static/../secret.txt", 404},
      {"http://x/static/%2e%2e/" + sibling + "/../secret.txt", 404},
      {"http://x/../" + sibling + "/secret.txt", 404},
      {"file:///static/../secret.txt", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send("GET " + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::optional<Response> answer = connection.Read();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->raw.find(kSecret), std::string::npos);
    EXPECT_EQ(answer->raw.find(kSiblingSecret), std::string::npos);
  }
}

// A link in the folder is the operator's: the server follows it as the file system resolves it,
// like any file server on a folder. A ".." in the target is taken away before the file system
// sees the path, so it never walks out through a link's target.
TEST_F(SecurityStaticTest, LinksAreFollowedAsTheFileSystemResolvesThem) {
  fs::create_symlink(dir_.path() / "secret.txt", dir_.path() / "static/linked.txt");
  fs::create_directory_symlink(sibling_.path() / "inner", dir_.path() / "static/inner");
  Started started = StartWithConf(dir_);
  struct Case {
    std::string target;
    std::string body;  // empty: not served
  };
  const Case cases[] = {
      {"/static/linked.txt", std::string(kSecret)},
      {"/static/inner/public.txt", "public"},
      {"/static/inner/../secret.txt", ""},
      {"/static/inner/%2e%2e/secret.txt", ""},
      {"/static/inner/../inner/public.txt", "public"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::optional<Response> answer = RoundTrip(started.port, Request("GET", c.target));
    ASSERT_TRUE(answer.has_value());
    if (c.body.empty()) {
      EXPECT_EQ(answer->status, 404);
      EXPECT_EQ(answer->raw.find(kSiblingSecret), std::string::npos);
    } else {
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, c.body);
    }
  }
}

// Each request holds a hidden one that a party framing it another way would see; it is never
// answered. The server refuses what it cannot frame one way (400 and close), and otherwise takes
// the body exactly as its framing says (the echo shows which bytes those were).
TEST(SecuritySmugglingTest, EveryRequestIsFramedOneWayOrRefused) {
  const std::string hidden_value = "data=" + std::string(kHidden);
  const std::string n = std::to_string(hidden_value.size());
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  struct Case {
    std::string name;
    std::string request;
    enum { kRefused, kEchoStays, kEchoCloses } outcome;
    std::string echoed = "";
    std::string reason = "";  // of a refusal
  };
  const Case cases[] = {
      {"two lengths", PostForm("Content-Length: 0\r\nContent-Length: " + n + "\r\n", hidden_value),
       Case::kRefused},
      {"length list of two values", PostForm("Content-Length: 0, " + n + "\r\n", hidden_value),
       Case::kRefused},
      {"length with sign", PostForm("Content-Length: +" + n + "\r\n", hidden_value),
       Case::kRefused},
      {"negative length", PostForm("Content-Length: -1\r\n", hidden_value), Case::kRefused},
      {"length in hex",
       PostForm("Content-Length: 0x" + Hex(hidden_value.size()) + "\r\n", hidden_value),
       Case::kRefused},
      {"blank inside the length", PostForm("Content-Length: 3 7\r\n", hidden_value),
       Case::kRefused},
      {"empty length", PostForm("Content-Length: \r\n", hidden_value), Case::kRefused},
      {"length past 64 bits", PostForm("Content-Length: 18446744073709551617\r\n", hidden_value),
       Case::kRefused},
      {"chunked and a length", PostForm(chunked + "Content-Length: 3\r\n", OneChunk(hidden_value)),
       Case::kRefused},
      {"chunked, identity",
       PostForm("Transfer-Encoding: chunked, identity\r\n", OneChunk(hidden_value)),
       Case::kRefused},
      {"identity", PostForm("Transfer-Encoding: identity\r\n", hidden_value), Case::kRefused},
      {"chunked not last", PostForm("Transfer-Encoding: chunked, gzip\r\n", OneChunk(hidden_value)),
       Case::kRefused},
      {"two chunked fields", PostForm(chunked + chunked, OneChunk(hidden_value)), Case::kRefused},
      {"blank before the colon",
       PostForm("Transfer-Encoding : chunked\r\n", OneChunk(hidden_value)), Case::kRefused, "",
       ": invalid header name"},
      {"folded coding", PostForm("Transfer-Encoding:\r\n chunked\r\n", OneChunk(hidden_value)),
       Case::kRefused},
      {"field line led by a blank",
       "POST /getuser HTTP/1.1\r\n Transfer-Encoding: chunked\r\nHost: x\r\n\r\n" +
           OneChunk(hidden_value),
       Case::kRefused},
      {"folded other field",
       PostForm("X-A: a\r\n\tb\r\nContent-Length: " + n + "\r\n", hidden_value), Case::kRefused},
      {"chunked over HTTP/1.0",
       "POST /getuser HTTP/1.0\r\nConnection: keep-alive\r\n" + std::string(kUrlEncoded) + chunked +
           "\r\n" + OneChunk(hidden_value),
       Case::kRefused},
      {"bare CR in the request line",
       "POST /getuser HTTP/1.1\rHost: x\r\n\r\n" + std::string(kHidden), Case::kRefused},
      {"bare CR ends the head",
       "POST /getuser HTTP/1.1\r\nHost: x\r\n\r\r\n" + std::string(kHidden), Case::kRefused},
      {"equal lengths as a list",
       PostForm("Content-Length: " + n + ", " + n + "\r\n", hidden_value), Case::kEchoStays,
       std::string(kHidden)},
      {"blanks around the length", PostForm("Content-Length:   " + n + "  \r\n", hidden_value),
       Case::kEchoStays, std::string(kHidden)},
      {"chunked in upper case", PostForm("Transfer-Encoding: CHUNKED\r\n", OneChunk(hidden_value)),
       Case::kEchoStays, std::string(kHidden)},
      {"chunk extensions", PostForm(chunked, OneChunk(hidden_value, " ; a=b;c=\"d;e\"")),
       Case::kEchoStays, std::string(kHidden)},
      {"bare LF line ends", WithBareLf(PostForm("Content-Length: " + n + "\r\n", hidden_value)),
       Case::kEchoStays, std::string(kHidden)},
      {"request in the trailer", PostForm(chunked, "6\r\ndata=A\r\n0\r\n" + std::string(kHidden)),
       Case::kEchoStays, "A"},
      {"chunk size past 64 bits",
       PostForm(chunked, "1" + std::string(16, '0') + "\r\n" + hidden_value), Case::kEchoCloses,
       "no data"},
      {"chunk size in hex notation", PostForm(chunked, "0x" + OneChunk(hidden_value)),
       Case::kEchoCloses, "no data"},
      {"bare LF after the chunk size",
       PostForm(chunked, Hex(hidden_value.size()) + "\n" + hidden_value + "\r\n0\r\n\r\n"),
       Case::kEchoCloses, "no data"},
      {"chunk longer than its size", PostForm(chunked, "5\r\n" + hidden_value + "\r\n0\r\n\r\n"),
       Case::kEchoCloses, "no data"},
      {"control byte in an extension", PostForm(chunked, OneChunk(hidden_value, ";a=\x01")),
       Case::kEchoCloses, "no data"},
      {"endless extension", PostForm(chunked, OneChunk(hidden_value, ";" + std::string(5000, 'e'))),
       Case::kEchoCloses, "no data"},
  };
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send(c.request));
    if (c.outcome == Case::kRefused) {
      ExpectRefused(connection, c.reason);
    } else {
      ExpectEchoThen(connection, c.echoed, c.outcome == Case::kEchoStays);
    }
  }
}

// A body the handler does not read is dropped by its framing, and the request in it with it.
TEST(SecuritySmugglingTest, ARequestInAnUnreadBodyIsDroppedWithIt) {
  TempDir dir;
  Started started = StartWithConf(dir);
  const std::string bodies[] = {
      "GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kHidden.size()) +
          "\r\n\r\n" + std::string(kHidden),
      "GET /hello HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + OneChunk(kHidden),
  };
  for (const std::string& request : bodies) {
    SCOPED_TRACE(request);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send(request + "POST /getuser?data=next HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::optional<Response> hello = connection.Read();
    ASSERT_TRUE(hello.has_value());
    EXPECT_EQ(hello->body, "hi there");
    std::optional<Response> next = connection.Read();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->body, std::string(kEchoPrefix) + "next");
  }
}

// Header fields of an answer that carry what a client sent (the redirect's Location), and the
// echo of form values: the client's CR, LF and NUL bytes never start a header line of their own.
TEST(SecurityHeaderTest, ClientBytesNeverStartAHeaderLine) {
  TempDir dir;
  dir.MakeDir("static/a\r\nSet-Cookie: folder=1");
  Started started = StartWithConf(dir, "DirectoryIndex = true\n");
  const std::string injected = "%0D%0ASet-Cookie:%20a=b%0D%0A%0D%0A<html>";
  struct Case {
    std::string name;
    std::string request;
    std::string location;  // empty: the echo, whose body holds the bytes as data
  };
  const Case cases[] = {
      {"query value", Request("POST", "/getuser?data=" + injected), ""},
      {"body value", Request("POST", "/getuser", kUrlEncoded, "data=" + injected), ""},
      {"multipart value",
       Request("POST", "/getuser", kMultipart,
               MultipartBody("b", {{"name=\"data\"", "\r\nSet-Cookie: a=b\r\n\r\n<html>"}})),
       ""},
      {"path of a redirect", Request("GET", "/static/a%0D%0ASet-Cookie:%20folder=1"),
       "/static/a%0D%0ASet-Cookie:%20folder=1/"},
      {"query of a redirect", Request("GET", "/static?q=" + injected), "/static/?q=" + injected},
      {"Host of a redirect", "GET /static HTTP/1.1\r\nHost: x%0D%0ASet-Cookie%3A%20a=b\r\n\r\n",
       "/static/"},
      {"authority of a redirect",
       "GET http://x%0D%0ASet-Cookie%3A%20a=b/static HTTP/1.1\r\nHost: x\r\n\r\n", "/static/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Response> answer = RoundTrip(started.port, c.request);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->Field("Set-Cookie").has_value()) << answer->raw;
    std::string head = answer->raw.substr(0, answer->raw.size() - answer->body.size());
    EXPECT_EQ(head.find("Set-Cookie"), head.rfind("Set-Cookie")) << "once at most, in Location";
    EXPECT_EQ(answer->Field("Content-Length"), std::to_string(answer->body.size()));
    if (c.location.empty()) {
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, std::string(kEchoPrefix) + "\r\nSet-Cookie: a=b\r\n\r\n<html>");
      EXPECT_EQ(answer->Field("Content-Type"), "text/plain; charset=utf-8");
    } else {
      EXPECT_EQ(answer->status, 302);
      EXPECT_EQ(answer->Field("Location"), c.location);
    }
  }
}

TEST(SecurityHeaderTest, ControlBytesInFieldsAreRefused) {
  TempDir dir;
  Started started = StartWithConf(dir);
  const std::string value_reason = ": invalid header value";
  struct Case {
    std::string fields;
    std::string reason;
  };
  const Case cases[] = {
      {std::string("X-A: a\0b\r\n", 10), value_reason},
      {"X-A: a\rSet-Cookie: b\r\n", value_reason},
      {"X-A: a\x7f\r\n", value_reason},
      {"X-A: \x1b[31m\r\n", value_reason},
      {std::string("X\0A: b\r\n", 8), ": invalid header name"},
      {"Set-Cookie\r: b\r\n", ": invalid header name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send(Request("GET", "/hello", c.fields)));
    ExpectRefused(connection, c.reason);
  }
  for (std::string host : {std::string("x\0y", 3), std::string("x\ry"), std::string("x\x7f")}) {
    SCOPED_TRACE(host);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send("GET /hello HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    ExpectRefused(connection, value_reason);
  }
}

// A request head of `size` bytes in all, filled up by one field's value or by the query.
std::string HeadOfSize(std::size_t size, bool fill_target) {
  std::string start = fill_target ? "GET /hello?" : "GET /hello";
  std::string middle = " HTTP/1.1\r\nHost: x\r\n";
  std::string field = fill_target ? "" : "X-Fill: ";
  std::string end = fill_target ? "\r\n" : "\r\n\r\n";
  std::size_t fixed = start.size() + middle.size() + field.size() + end.size();
  std::string fill(size - fixed, 'a');
  return fill_target ? start + fill + middle + end : start + middle + field + fill + end;
}

TEST(SecurityLimitsTest, TheHeadLimitHoldsToTheByte) {
  TempDir dir;
  Started started = StartWithConf(dir);
  std::string fields = "GET /hello HTTP/1.1\r\nHost: x\r\n";
  while (fields.size() < kMaxHeadBytes - 20) fields += "X: v\r\n";
  std::string many_fields = fields + "\r\n";
  for (int i = 0; i < 10; ++i) fields += "X: v\r\n";
  std::string too_many_fields = fields + "\r\n";
  struct Case {
    std::string name;
    std::string request;
    bool served;
  };
  const Case cases[] = {
      {"field at the limit", HeadOfSize(kMaxHeadBytes, false), true},
      {"field one over", HeadOfSize(kMaxHeadBytes + 1, false), false},
      {"target at the limit", HeadOfSize(kMaxHeadBytes, true), true},
      {"target one over", HeadOfSize(kMaxHeadBytes + 1, true), false},
      {"many fields at the limit", many_fields, true},
      {"many fields over", too_many_fields, false},
      {"no end in sight",
       "GET /hello HTTP/1.1\r\nHost: x\r\nX: " + std::string(4 * kMaxHeadBytes, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(started.port);
    connection.Send(c.request);  // the refusal may come before the whole request is in
    std::optional<Response> answer = connection.Read();
    ASSERT_TRUE(answer.has_value());
    if (c.served) {
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "hi there");
    } else {
      EXPECT_EQ(answer->status_line, "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(answer->body, "431 Request Header Fields Too Large");
      EXPECT_TRUE(connection.IsClosedByPeer());
    }
  }
}

// `size` bytes of "data=A&x=yyy..." in chunks of 64 KiB, then the last chunk.
std::string ChunkedFormOfSize(std::size_t size) {
  std::string body = "data=A&x=";
  body.resize(size, 'y');
  std::string chunks;
  for (std::size_t at = 0; at < body.size(); at += 65536) {
    std::string_view piece = std::string_view(body).substr(at, 65536);
    chunks += Hex(piece.size()) + "\r\n" + std::string(piece) + "\r\n";
  }
  return chunks + "0\r\n\r\n";
}

// Bodies whose size is only known as they arrive, a chunk size at the largest value, part
// counts past the multipart budget and a part header longer than all of its budget: each is
// answered by its rule, each on a fresh server whose peak memory stays a few times the 10 MiB
// limit, well below what holding the longest of these bodies would take.
TEST(SecurityLimitsTest, BodiesPastTheirLimitsAreAnsweredByTheRule) {
  constexpr long kPeakBoundKiB = 100 * 1024;
  const std::string chunked = "Transfer-Encoding: chunked\r\n";
  auto many_parts = [&](std::size_t count) {
    std::vector<FormPart> parts(count, FormPart{"name=\"p\"", ""});
    parts.push_back({"name=\"data\"", "A"});
    return Request("POST", "/getuser", kMultipart, MultipartBody("b", parts));
  };
  struct Case {
    std::string name;
    std::function<std::string()> request;
    std::string echoed;
    bool closes;
  };
  const Case cases[] = {
      {"chunked form at the limit",
       [&] { return PostForm(chunked, ChunkedFormOfSize(kUrlEncodedLimit)); }, "A", false},
      {"chunked form one over",
       [&] { return PostForm(chunked, ChunkedFormOfSize(kUrlEncodedLimit + 1)); }, "no data",
       false},
      {"largest chunk size",
       [&] {
         return PostForm(chunked, std::string(16, 'f') + "\r\ndata=A&x=" +
                                      std::string(kUrlEncodedLimit + 1024 * 1024, 'y'));
       },
       "no data", true},
      {"20000 empty parts", [&] { return many_parts(20000); }, "A", false},
      {"40000 empty parts", [&] { return many_parts(40000); }, "no data", false},
      {"part header without end",
       [&] {
         return Request("POST", "/getuser", kMultipart,
                        "--b\r\nX-Pad: " + std::string(10 * kUrlEncodedLimit, 'p'));
       },
       "no data", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Started started = StartWithConf(dir);
    {
      Connection connection(started.port);
      connection.Send(c.request());  // the server may stop reading once it has answered
      ExpectEchoThen(connection, c.echoed, !c.closes);
    }
    std::optional<long> peak = PeakResidentKiB(started.app->pid());
    ASSERT_TRUE(peak.has_value());
    EXPECT_LT(*peak, kPeakBoundKiB);
  }
}

// What comes back of a client's value is inert where it lands: the echo is plain text whatever
// it holds, and a page shows it only HTML-escaped.
const std::vector<std::string>& HostilePayloads() {
  static const std::vector<std::string> payloads = {
      "<script>alert(1)</script>",
      "\"><img src=x onerror=alert(1)>",
      "' onmouseover='alert(1)",
      "javascript:alert(1)",
      "</style><style>*{background:url(javascript:alert(1))}</style>",
      "</pre></td></table><script>alert(1)</script>",
      "<!DOCTYPE html><html><body onload=alert(1)>",
      "{{.Email}}{{template \"x\"}}",
  };
  return payloads;
}

// `value` with every byte but letters and digits percent-escaped.
std::string PercentEscaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += c;
    } else {
      out +=
          '%' + Hex(static_cast<unsigned char>(c) >> 4) + Hex(static_cast<unsigned char>(c) & 15);
    }
  }
  return out;
}

// `html` with the character references of HTML escaping turned back into their characters.
std::string Unescaped(std::string_view html) {
  static const std::pair<std::string_view, char> kReferences[] = {
      {"&lt;", '<'},   {"&gt;", '>'},   {"&amp;", '&'}, {"&#34;", '"'},
      {"&quot;", '"'}, {"&#39;", '\''}, {"&#43;", '+'}};
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    bool replaced = false;
    for (const auto& [reference, character] : kReferences) {
      if (html.substr(i, reference.size()) == reference) {
        out += character;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += html[i++];
  }
  return out;
}

// No byte of `text` can end an element, an attribute value or start a tag.
void ExpectInertText(std::string_view text) {
  EXPECT_EQ(text.find_first_of("<>\"'"), std::string_view::npos) << text;
}

TEST(SecurityEscapingTest, TheEchoIsPlainTextWhateverItHolds) {
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const std::string& payload : HostilePayloads()) {
    SCOPED_TRACE(payload);
    for (const std::string& request :
         {Request("POST", "/getuser?data=" + PercentEscaped(payload)),
          Request("POST", "/getuser", kUrlEncoded, "data=" + PercentEscaped(payload))}) {
      std::optional<Response> answer = RoundTrip(started.port, request);
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->Field("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(answer->body, std::string(kEchoPrefix) + payload);
    }
  }
}

TEST(SecurityEscapingTest, PagesShowClientValuesEscaped) {
  TempDir dir;
  for (std::string_view name : {"javascript:alert(1)", "\"><img src=x onerror=alert(1)>",
                                "<script>alert(1)<", "a' onclick='b"}) {
    dir.Write("static/list/" + std::string(name), "x");
  }
  Started started = StartWithConf(dir, "RunMode = dev\nDirectoryIndex = true\n");
  for (const std::string& payload : HostilePayloads()) {
    SCOPED_TRACE(payload);
    // "/" has no handler for MKCOL, so the request fails and the development page names it.
    std::string target = "/?" + payload;
    target.erase(std::remove(target.begin(), target.end(), ' '), target.end());
    std::optional<Response> failed =
        RoundTrip(started.port, "MKCOL " + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(failed.has_value());
    ASSERT_EQ(failed->status, 500);
    constexpr std::string_view kUrlCell = "Request URL: </td><td>";
    std::size_t start = failed->body.find(kUrlCell);
    ASSERT_NE(start, std::string::npos) << failed->body;
    start += kUrlCell.size();
    std::string cell = failed->body.substr(start, failed->body.find("</td>", start) - start);
    ExpectInertText(cell);
    EXPECT_EQ(Unescaped(cell), target);

    // The redirect to a folder's listing names the query in a link.
    std::optional<Response> redirect = RoundTrip(
        started.port, "GET /static/list?" + target.substr(2) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(redirect.has_value());
    ASSERT_EQ(redirect->status, 302);
    const std::string& body = redirect->body;
    ASSERT_TRUE(body.starts_with("<a href=\"") && body.ends_with("\">Found</a>.\n\n")) << body;
    std::string href = body.substr(9, body.size() - 9 - 14);
    ExpectInertText(href);
    EXPECT_EQ(Unescaped(href), redirect->Field("Location"));
  }

  // The listing names hostile file names as relative links and as text.
  std::optional<Response> listing = RoundTrip(started.port, Request("GET", "/static/list/"));
  ASSERT_TRUE(listing.has_value());
  ASSERT_EQ(listing->status, 200);
  std::size_t links = 0;
  for (std::size_t at = listing->body.find("<a href=\""); at != std::string::npos;
       at = listing->body.find("<a href=\"", at + 1), ++links) {
    std::size_t href_end = listing->body.find("\">", at + 9);
    std::size_t text_end = listing->body.find("</a>\n", href_end);
    ASSERT_NE(text_end, std::string::npos) << listing->body;
    std::string href = listing->body.substr(at + 9, href_end - at - 9);
    std::string text = listing->body.substr(href_end + 2, text_end - href_end - 2);
    ExpectInertText(href);
    ExpectInertText(text);
    EXPECT_EQ(href.find(':'), std::string::npos) << "a scheme would make it absolute: " << href;
  }
  EXPECT_EQ(links, 4u) << listing->body;
}

}  // namespace
}  // namespace pergola::e2e
