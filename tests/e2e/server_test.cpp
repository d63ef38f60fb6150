#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHello = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

// "Sun, 06 Nov 1994 08:49:37 GMT": letters where the shape holds 'a', digits where it holds '9'.
bool IsImfDate(std::string_view date) {
  constexpr std::string_view kShape = "aaa, 99 aaa 9999 99:99:99 GMT";
  if (date.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < date.size(); ++i) {
    char c = date[i];
    bool fits = kShape[i] == 'a'   ? (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
                : kShape[i] == '9' ? c >= '0' && c <= '9'
                                   : c == kShape[i];
    if (!fits) return false;
  }
  return true;
}

// The greeting goes out byte for byte: the status line, "Date", "Content-Length" and
// "Content-Type" and nothing else, then the eight bytes; the connection stays open.
TEST(ServerE2eTest, GreetingIsFramedExactly) {
  TempDir dir;
  Started started = StartWithConf(dir);
  Connection connection(started.port);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(connection.Send(kHello));
    std::optional<Response> hello = connection.Read();
    ASSERT_TRUE(hello);
    std::string date = hello->Field("Date").value_or("");
    EXPECT_TRUE(IsImfDate(date)) << date;
    EXPECT_EQ(hello->raw, "HTTP/1.1 200 OK\r\nDate: " + date +
                              "\r\nContent-Length: 8\r\nContent-Type: text/plain; "
                              "charset=utf-8\r\n\r\nhi there");
  }
}

// The "Connection" field of the request, with the protocol version, decides whether the
// connection stays open and what the answer says about it.
TEST(ServerE2eTest, ConnectionFieldAndVersionDecidePersistence) {
  struct Case {
    const char* name;
    const char* request;
    const char* status_line;
    std::optional<std::string> connection;  // the answer's "Connection" field
    bool stays_open;
  };
  const Case cases[] = {
      {"HTTP/1.1", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", std::nullopt,
       true},
      {"HTTP/1.1 close", "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK", "close", false},
      {"HTTP/1.0", "GET /hello HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", std::nullopt, false},
      {"HTTP/1.0 keep-alive", "GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 200 OK", "keep-alive", true},
      {"HTTP/1.0 keep-alive in any case", "GET /hello HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
       "HTTP/1.0 200 OK", "keep-alive", true},
  };
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(started.port);
    ASSERT_TRUE(connection.Send(c.request));
    std::optional<Response> hello = connection.Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->status_line, c.status_line);
    std::vector<std::string> names = {"Date", "Content-Length", "Content-Type"};
    if (c.connection) names.push_back("Connection");
    EXPECT_EQ(hello->FieldNames(), names);
    EXPECT_EQ(hello->Field("Connection"), c.connection);
    EXPECT_EQ(hello->body, "hi there");
    if (c.stays_open) {
      ASSERT_TRUE(connection.Send(c.request));
      std::optional<Response> again = connection.Read();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->body, "hi there");
    } else {
      EXPECT_TRUE(connection.IsClosedByPeer());
    }
  }
}

// Request targets and the route they reach: every hit is the greeting, every miss the 404 page.
TEST(ServerE2eTest, RouteLookupByPath) {
  struct Case {
    const char* target;
    bool hello;
  };
  const Case cases[] = {
      {"/hello", true},          {"/hello/", true},         {"//hello", true},
      {"/hello//", true},        {"///hello///", true},     {"/hello.json", true},
      {"/hello.json/", true},    {"//hello.json//", true},  {"/hello.xml", true},
      {"/hello.html", true},     {"/hel%6Co", true},        {"/hello?name=x", true},
      {"/hello/.json", false},   {"/.json", false},         {"/index.html", false},
      {"/.", false},             {"/hello.json.json", false}, {"/hello.html.json", false},
      {"/hello.htm", false},     {"/hello.", false},        {"/hellojson", false},
      {"/hello.JSON", false},    {"/Hello", false},         {"/HELLO", false},
      {"/hello/x", false},       {"/x/hello", false},       {"/x/../hello", false},
      {"http://x", false},
  };
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::optional<Response> response =
        RoundTrip(started.port, "GET " + std::string(c.target) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(response);
    if (c.hello) {
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->Field("Content-Type"), kPlainText);
      EXPECT_EQ(response->body, "hi there");
    } else {
      EXPECT_EQ(response->status, 404) << response->raw;
      EXPECT_EQ(response->Field("Content-Type"), "text/html; charset=utf-8");
    }
  }
}

// With "RouterCaseSensitive" false the path is matched in lower case, the endings included.
TEST(ServerE2eTest, RouteLookupIgnoresCaseWhenConfigured) {
  struct Case {
    const char* request;
    int status;
    const char* body;  // nullptr: the 404 page
  };
  const Case cases[] = {
      {"GET /Hello HTTP/1.1\r\nHost: x\r\n\r\n", 200, "hi there"},
      {"GET /HELLO HTTP/1.1\r\nHost: x\r\n\r\n", 200, "hi there"},
      {"GET /Hello.JSON HTTP/1.1\r\nHost: x\r\n\r\n", 200, "hi there"},
      {"POST /GetUser HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 200,
       "you request pos data is no data"},
      {"GET /Hello.htm HTTP/1.1\r\nHost: x\r\n\r\n", 404, nullptr},
  };
  TempDir dir;
  Started started = StartWithConf(dir, "RouterCaseSensitive = false\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::optional<Response> response = RoundTrip(started.port, c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(response->body, c.body);
    }
  }
}

// A body left unread by the handler: a large stated length closes the connection unread, a
// small body is read and dropped and the connection serves on.
TEST(ServerE2eTest, UnreadRequestBodyDecidesWhetherTheConnectionStays) {
  struct Case {
    std::size_t length;
    bool stays_open;
  };
  const Case cases[] = {{300'000, false}, {1'000, true}};
  TempDir dir;
  Started started = StartWithConf(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Connection connection(started.port);
    // The large body is announced but not sent, so that the server closes a connection that
    // has nothing unread, and the answer is not lost to a reset.
    std::string body = c.stays_open ? std::string(c.length, 'b') : "";
    ASSERT_TRUE(connection.Send("GET /hello HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                std::to_string(c.length) + "\r\n\r\n" + body));
    std::optional<Response> hello = connection.Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "hi there");
    if (c.stays_open) {
      EXPECT_FALSE(hello->Field("Connection"));
      ASSERT_TRUE(connection.Send(kHello));
      std::optional<Response> again = connection.Read();
      ASSERT_TRUE(again);
      EXPECT_EQ(again->body, "hi there");
    } else {
      EXPECT_EQ(hello->Field("Connection"), "close");
      EXPECT_TRUE(connection.IsClosedByPeer());
    }
  }
}

// What the HTTP server answers by itself, before the framework sees the request.
TEST(ServerE2eTest, ServerAnswersRequestsItRefuses) {
  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
    std::string body;
    bool closes;
  };
  auto bad = [](std::string reason) { return "400 Bad Request" + reason; };
  const Case cases[] = {
      {"no Host", "GET /hello HTTP/1.1\r\n\r\n",
       "HTTP/1.1 " + bad(": missing required Host header"), bad(": missing required Host header"),
       true},
      {"two Host fields", "GET /hello HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
       "HTTP/1.1 " + bad(": too many Host headers"), bad(": too many Host headers"), true},
      {"malformed Host", "GET /hello HTTP/1.1\r\nHost: a b\r\n\r\n",
       "HTTP/1.1 " + bad(": malformed Host header"), bad(": malformed Host header"), true},
      {"invalid field name", "GET /hello HTTP/1.1\r\nHost: x\r\nBad Name: y\r\n\r\n",
       "HTTP/1.1 " + bad(": invalid header name"), bad(": invalid header name"), true},
      {"invalid field value", "GET /hello HTTP/1.1\r\nHost: x\r\nX-A: a\x01z\r\n\r\n",
       "HTTP/1.1 " + bad(": invalid header value"), bad(": invalid header value"), true},
      {"unsupported version", "GET /hello HTTP/2.0\r\nHost: x\r\n\r\n",
       "HTTP/1.1 " + bad(": unsupported protocol version"), bad(": unsupported protocol version"),
       true},
      {"malformed request line", "GARBAGE\r\n\r\n", "HTTP/1.1 " + bad(""), bad(""), true},
      {"header section too large",
       "GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1'100'000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large",
       true},
      {"Expect other than 100-continue", "GET /hello HTTP/1.1\r\nHost: x\r\nExpect: later\r\n\r\n",
       "HTTP/1.1 417 Expectation Failed", "", true},
      {"OPTIONS *", "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "", false},
  };
  // In run mode dev the framework writes a debug line for each request it serves.
  TempDir dir;
  Started started = StartWithConf(dir, "RunMode = dev\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connection connection(started.port);
    // The server may refuse before the whole request is in, so a failed send is no fault.
    connection.Send(c.request);
    std::optional<Response> response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status_line, c.status_line);
    EXPECT_EQ(response->body, c.body);
    if (c.status_line.find(" 4") != std::string::npos && !c.body.empty()) {
      EXPECT_EQ(response->Field("Content-Type"), kPlainText);
    }
    if (c.closes) {
      EXPECT_EQ(response->Field("Connection"), "close");
      EXPECT_TRUE(connection.IsClosedByPeer());
    } else {
      EXPECT_EQ(response->Field("Content-Length"), "0");
      ASSERT_TRUE(connection.Send(kHello));
      std::optional<Response> hello = connection.Read();
      ASSERT_TRUE(hello);
      EXPECT_EQ(hello->body, "hi there");
    }
  }
  // Of all these requests only the greeting after "OPTIONS *" reached the framework.
  std::vector<std::string> served;
  for (const LogLine& line : LogLines(started.app->Stdout())) {
    if (line.tag == "[D]") served.push_back(line.message);
  }
  ASSERT_EQ(served.size(), 1u) << started.app->Stdout();
  EXPECT_NE(served[0].find(" /hello "), std::string::npos) << served[0];
}

// Requests sent in one write are answered one after the other, in order.
TEST(ServerE2eTest, PipelinedRequestsAreAnsweredInOrder) {
  TempDir dir;
  Started started = StartWithConf(dir);
  Connection connection(started.port);
  ASSERT_TRUE(connection.Send(std::string(kHello) +
                              "GET /no/route HTTP/1.1\r\nHost: x\r\n\r\n"
                              "PUT /hello HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc" +
                              std::string(kHello)));
  for (int expected : {200, 404, 405, 200}) {
    SCOPED_TRACE(expected);
    std::optional<Response> response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, expected);
  }
}

}  // namespace
}  // namespace pergola::e2e
