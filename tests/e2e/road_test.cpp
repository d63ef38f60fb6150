/*
 * End-to-end tests that start the real program on a temporary working folder and send it raw
 * HTTP/1.1 text, then check each answer's status, Content-Type, body and chosen fields. Request
 * builds the text of a request, WriteViews writes the templates that "/" and GET "/getuser"
 * render, and ExpectedFor turns each kind of answer into the status, type and body to expect. Each
 * test starts its own server through StartWithConf, which can take extra configuration lines for
 * the run mode or RecoverPanic. It then uses pipelined Connections or one-shot RoundTrips, and the
 * failure tests also read standard output as log lines and check that the process is still
 * running.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"

namespace pergola::e2e {
namespace {

// Content-Type values that the framework's text and page answers carry; the tests compare them
// byte for byte with the field.
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHtml = "text/html; charset=utf-8";

// The page templates of "/" and of the default template of GET "/getuser".
void WriteViews(const TempDir& dir) {
  // The template fills in Website and Email, which must render as the two addresses that kIndex
  // expects.
  dir.Write("views/index.tpl", "<html><body>{{.Website}} {{.Email}}</body></html>");
  // RouterPattern renders as the matched route, so GET "/getuser" answers "<p>/getuser</p>".
  dir.Write("views/getusercontroller/get.tpl", "<p>{{.RouterPattern}}</p>");
}

// Builds a request head with no body: the request line, a fixed Host field, the extra `fields`
// (each must end in CR LF), then the empty line. For example, Request("GET", "/hello") gives "GET
// /hello HTTP/1.1\r\nHost: x\r\n\r\n".
std::string Request(std::string_view method, std::string_view target,
                    std::string_view fields = "") {
  return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" +
         std::string(fields) + "\r\n";
}

// What one request gets, in the words of the table of answers by route and method.
enum class Answer { kIndex, kUserPage, kHello, kPost, kPlain405, kPage404, kPage405, kTrace, kFailure };

// An empty content_type means that the answer must carry no Content-Type field at all, because it
// is compared as an optional with Field's result.
struct Expected {
  int status;
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> body;  // nullopt: any non-empty body
};

// kFailure expects an empty body and no Content-Type, which is the bare 500 of run mode "prod".
Expected ExpectedFor(Answer answer) {
  switch (answer) {
    case Answer::kIndex:
      return {200, kHtml, "<html><body>www.example.com contact@example.com</body></html>"};
    case Answer::kUserPage:
      return {200, kHtml, "<p>/getuser</p>"};
    case Answer::kHello:
      return {200, kPlainText, "hi there"};
    case Answer::kPost:
      return {200, kPlainText, "you request pos data is no data"};
    case Answer::kPlain405:
      return {405, kPlainText, "Method Not Allowed\n"};
    case Answer::kPage404:
      return {404, kHtml, std::nullopt};
    case Answer::kPage405:
      return {405, kHtml, std::nullopt};
    case Answer::kTrace:
      return {200, "message/http", std::nullopt};
    case Answer::kFailure:
      return {500, std::nullopt, ""};
  }
  // Reached only for a value outside the enumerators, and it then gives status 0 with no type and
  // no body.
  return {};
}

// Every accepted method, some that are not, and the "_method" override of POST, on the three
// routes and on a path with no route; one program serves the whole table in run mode "prod".
TEST(RoadE2eTest, AnswersByRouteAndMethod) {
  using enum Answer;
  // One row covers a group of method specs that share the same four answers, in the column order
  // "/", "/hello", "/getuser", no route.
  struct Row {
    std::vector<std::string_view> methods;  // "POST?_method=PUT" sends that query
    Answer root, hello, getuser, no_route;
  };
  // The "_method" override counts only on POST and only in upper case: "put" and "PATCH" fall back
  // to plain POST on "/getuser", and GET ignores the override.
  const Row rows[] = {
      {{"GET"}, kIndex, kHello, kUserPage, kPage404},
      {{"HEAD"}, kPlain405, kPlain405, kPage404, kPage404},
      {{"POST"}, kPlain405, kPlain405, kPost, kPage404},
      {{"POST?_method=PUT", "POST?_method=DELETE"}, kPlain405, kPlain405, kPlain405, kPage404},
      {{"POST?_method=put", "POST?_method=PATCH"}, kPlain405, kPlain405, kPost, kPage404},
      {{"GET?_method=DELETE"}, kIndex, kHello, kUserPage, kPage404},
      {{"PUT", "DELETE", "PATCH", "OPTIONS"}, kPlain405, kPlain405, kPage404, kPage404},
      {{"TRACE"}, kTrace, kTrace, kPage404, kPage404},
      {{"CONNECT", "MKCOL", "COPY", "MOVE", "PROPFIND", "PROPPATCH", "LOCK", "UNLOCK"}, kFailure,
       kFailure, kPage404, kPage404},
      {{"get", "FOO", "PURGE"}, kPage405, kPage405, kPage405, kPage405},
  };
  TempDir dir;
  WriteViews(dir);
  // A single server answers every row, so a request that crashes (kFailure) must leave it serving
  // the rows that follow.
  Started started = StartWithConf(dir);
  for (const Row& row : rows) {
    for (std::string_view spec : row.methods) {
      // Splits a spec at its "?". For example, "POST?_method=PUT" gives method "POST" and query
      // "?_method=PUT", which is appended to each path. With no "?", find gives npos, so the
      // method is the whole spec and the query stays empty.
      std::string_view method = spec.substr(0, spec.find('?'));
      std::string query = spec.find('?') == std::string_view::npos
                              ? ""
                              : std::string(spec.substr(spec.find('?')));
      const std::pair<const char*, Answer> columns[] = {
          {"/", row.root}, {"/hello", row.hello}, {"/getuser", row.getuser},
          {"/no/route", row.no_route}};
      for (const auto& [path, answer] : columns) {
        SCOPED_TRACE(std::string(spec) + " " + path);
        // A HEAD answer has no body, so RoundTrip is told not to wait for one, and the body must
        // be empty even where kPlain405 names text.
        bool head = method == "HEAD";
        std::optional<Response> response =
            RoundTrip(started.port, Request(method, path + query), head);
        ASSERT_TRUE(response);
        Expected expected = ExpectedFor(answer);
        EXPECT_EQ(response->status, expected.status) << response->raw;
        EXPECT_EQ(response->Field("Content-Type"), expected.content_type) << response->raw;
        if (head) {
          EXPECT_EQ(response->body, "");
        } else if (expected.body) {
          EXPECT_EQ(response->body, *expected.body);
        } else {
          EXPECT_NE(response->body, "");
        }
        // Run mode "prod" must leave the Server field out of every answer, whichever route or
        // method.
        EXPECT_FALSE(response->Field("Server")) << "run mode prod";
      }
    }
  }
}

// The 405 answer to HEAD keeps its fields, "Content-Length" of the text included, but sends no
// body: the next answer on the connection follows the empty line at once.
TEST(RoadE2eTest, HeadGetsThePlain405FieldsWithoutBody) {
  TempDir dir;
  Started started = StartWithConf(dir);
  for (std::string_view path : {"/", "/hello"}) {
    SCOPED_TRACE(path);
    Connection connection(started.port);
    // The two requests go out in one write. If the HEAD answer carried its 19 bytes ("Method Not
    // Allowed\n"), the second Read would start inside them, and its status line would not match.
    ASSERT_TRUE(connection.Send(Request("HEAD", path) + Request("GET", "/hello")));
    std::optional<Response> head = connection.Read(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status_line, "HTTP/1.1 405 Method Not Allowed");
    // The field names are compared in order, not only as a set.
    EXPECT_EQ(head->FieldNames(), (std::vector<std::string>{"Content-Type", "X-Content-Type-Options",
                                                            "Date", "Content-Length"}));
    EXPECT_EQ(head->Field("Content-Type"), kPlainText);
    EXPECT_EQ(head->Field("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(head->Field("Content-Length"), "19");
    std::optional<Response> next = connection.Read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(next->body, "hi there");
  }
}

// The echo starts with CR LF and the request line, and shows each field as a bracketed list of
// values. Fields whose names differ only in case are merged under one spelling, so "X-Two: a" and
// "x-two: b" become "X-Two: [a b]". Cookie, Authorization and Host must not start a line of the
// echo.
TEST(RoadE2eTest, TraceEchoesTheRequestWithoutCredentials) {
  TempDir dir;
  Started started = StartWithConf(dir);
  std::optional<Response> echo = RoundTrip(
      started.port, Request("TRACE", "/hello?x=1",
                            "Accept: text/plain\r\nCookie: a=b\r\nAuthorization: Basic eDp5\r\n"
                            "Proxy-Authorization: Basic eDp5\r\nX-Two: a\r\nx-two: b\r\n"));
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->status, 200);
  EXPECT_EQ(echo->Field("Content-Type"), "message/http");
  EXPECT_EQ(echo->Field("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(echo->Field("Content-Length"), std::to_string(echo->body.size()));
  const std::string& body = echo->body;
  EXPECT_TRUE(body.starts_with("\r\nTRACE /hello?x=1 HTTP/1.1")) << body;
  EXPECT_TRUE(body.ends_with("\r\n")) << body;
  EXPECT_NE(body.find("\r\nAccept: [text/plain]"), std::string::npos) << body;
  EXPECT_NE(body.find("\r\nX-Two: [a b]"), std::string::npos) << body;
  for (std::string_view hidden : {"Cookie", "Authorization", "Host"}) {
    EXPECT_EQ(body.find("\r\n" + std::string(hidden) + ":"), std::string::npos) << hidden;
  }
}

// A frame line of the failure's call stack: a file, ":" and a decimal line number.
bool IsFrame(std::string_view message) {
  // The last colon is used, so text before it may hold colons of its own. At least one character
  // must come before it, and one or more digits, and nothing else, after it. For example,
  // "a.cpp:42" passes, while "a.cpp:" and "a:4b" do not.
  std::size_t colon = message.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == message.size()) return false;
  for (char c : message.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// In run mode "prod" a failing handler costs its request a bare 500 and three kinds of critical
// lines; the same connection, and another one kept open meanwhile, are served on.
TEST(RoadE2eTest, FailureInProdAnswers500AndLogsCriticalLines) {
  TempDir dir;
  Started started = StartWithConf(dir);
  // This connection has already been served before the failure, so it stays open as a second
  // client while the other request fails.
  Connection other(started.port);
  ASSERT_TRUE(other.Send(Request("GET", "/hello")));
  ASSERT_TRUE(other.Read());

  Connection connection(started.port);
  // MKCOL on "/" is in the kFailure row of the table, so its handler fails.
  ASSERT_TRUE(connection.Send(Request("MKCOL", "/")));
  std::optional<Response> failed = connection.Read();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status_line, "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(failed->FieldNames(), (std::vector<std::string>{"Date", "Content-Length"}));
  EXPECT_EQ(failed->Field("Content-Length"), "0");

  std::vector<LogLine> lines = LogLines(started.app->Stdout());
  ASSERT_GE(lines.size(), 4u) << started.app->Stdout();
  EXPECT_EQ(lines[0].tag, "[I]");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].tag, "[C]") << lines[i].message;
    EXPECT_EQ(lines[i].colour, "1;35");
  }
  // The text must match exactly, including the doubled blank before the path.
  EXPECT_EQ(lines[1].message, "the request url is  /");
  EXPECT_TRUE(lines[2].message.starts_with("Handler crashed with error ")) << lines[2].message;
  EXPECT_GT(lines[2].message.size(), std::string_view("Handler crashed with error ").size());
  // Every line from index 3 on must be one frame of the call stack.
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_TRUE(IsFrame(lines[i].message)) << lines[i].message;

  for (Connection* still : {&connection, &other}) {
    ASSERT_TRUE(still->Send(Request("GET", "/hello")));
    std::optional<Response> hello = still->Read();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->body, "hi there");
  }
  // A wait of zero that returns nullopt means that the process has not exited.
  EXPECT_EQ(started.app->WaitForExit(0ms), std::nullopt);
}

// Run mode "dev": a failure gets the development error page, and every answer of the framework
// carries "Server"; the answers that the HTTP server gives by itself do not.
TEST(RoadE2eTest, DevModeAddsServerToFrameworkAnswersAndTheErrorPage) {
  TempDir dir;
  dir.Write("static/a.txt", "static text");
  // The extra configuration line switches the run mode to "dev".
  Started started = StartWithConf(dir, "RunMode = dev\n");

  std::optional<Response> failed = RoundTrip(started.port, Request("MKCOL", "/"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->Field("Content-Type"), kHtml);
  EXPECT_NE(failed->body.find("<h2>webapp:"), std::string::npos) << failed->body;
  EXPECT_NE(failed->body.find("MKCOL"), std::string::npos);
  EXPECT_NE(failed->body.find("127.0.0.1"), std::string::npos);
  EXPECT_NE(failed->body.find("Stack"), std::string::npos);

  struct Case {
    const char* request;
    int status;
    bool server;
  };
  // The last three cases are answered by the HTTP server itself: 400 for a missing Host, 417 for
  // an unknown Expect value, and 200 for "OPTIONS *". They carry no Server field.
  const Case cases[] = {
      {"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
      {"PUT /hello HTTP/1.1\r\nHost: x\r\n\r\n", 405, true},
      {"FOO /hello HTTP/1.1\r\nHost: x\r\n\r\n", 405, true},
      {"GET /no/route HTTP/1.1\r\nHost: x\r\n\r\n", 404, true},
      {"GET /static/a.txt HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
      {"MKCOL / HTTP/1.1\r\nHost: x\r\n\r\n", 500, true},
      {"GET /hello HTTP/1.1\r\n\r\n", 400, false},
      {"GET /hello HTTP/1.1\r\nHost: x\r\nExpect: later\r\n\r\n", 417, false},
      {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::optional<Response> response = RoundTrip(started.port, c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->Field("Server"), c.server ? std::optional<std::string>("Pergola")
                                                  : std::nullopt);
    if (c.server) {
      // The framework's fields go out sorted by name, ahead of "Date".
      std::vector<std::string> names = response->FieldNames();
      // Date must be present, and the names before it are checked for order.
      auto date = std::find(names.begin(), names.end(), "Date");
      EXPECT_NE(date, names.end());
      EXPECT_TRUE(std::is_sorted(names.begin(), date)) << response->raw;
    }
  }
  Connection big(started.port);
  // A value of 1,100,000 bytes makes the head larger than the HTTP server accepts, so it answers
  // 431 without the framework.
  big.Send("GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1'100'000, 'a') + "\r\n\r\n");
  std::optional<Response> too_big = big.Read();
  ASSERT_TRUE(too_big);
  EXPECT_EQ(too_big->status, 431);
  EXPECT_FALSE(too_big->Field("Server"));
}

// With "RecoverPanic" off the failure reaches the HTTP server: no answer, the connection is
// closed, a panic line on the server error log; other connections are served on.
TEST(RoadE2eTest, FailureWithoutRecoveryClosesOnlyItsConnection) {
  TempDir dir;
  Started started = StartWithConf(dir, "RecoverPanic = false\n");
  Connection other(started.port);
  ASSERT_TRUE(other.Send(Request("GET", "/hello")));
  ASSERT_TRUE(other.Read());

  Connection connection(started.port);
  ASSERT_TRUE(connection.Send(Request("MKCOL", "/")));
  // An empty result means that not a single byte, not even a status line, came back before the
  // close.
  EXPECT_EQ(connection.ReadUntilClose(), "");
  EXPECT_EQ(connection.end(), StreamEnd::kClosed);
  // Waiting for the panic text makes sure the log is read only once that line has been written.
  ASSERT_TRUE(started.app->WaitForOutput("http: panic serving "));
  std::vector<LogLine> lines = LogLines(started.app->Stdout());
  ASSERT_GE(lines.size(), 2u);
  // An empty tag marks a line that does not use the framework's log format; it comes from the HTTP
  // server's error log, with its "[HTTP]" prefix.
  EXPECT_EQ(lines[1].tag, "");
  EXPECT_TRUE(lines[1].message.starts_with("[HTTP] http: panic serving 127.0.0.1:"))
      << lines[1].message;

  ASSERT_TRUE(other.Send(Request("GET", "/hello")));
  std::optional<Response> hello = other.Read();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->body, "hi there");
  EXPECT_EQ(started.app->WaitForExit(0ms), std::nullopt);
}

}  // namespace
}  // namespace pergola::e2e
