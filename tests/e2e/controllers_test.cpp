#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/e2e_support.hpp"
#include "tests/e2e/http_bodies.hpp"

// What the application's own controllers give the framework: the template data of each page and
// their names in the failure text. The framework's unit tests run on controllers of their own.
namespace pergola::e2e {
namespace {

// A template that lists every key of its data with its value.
constexpr std::string_view kAllData = "{{range $k, $v := .}}{{$k}}={{$v}};{{end}}";

TEST(ControllersE2eTest, EachPageGetsExactlyItsData) {
  TempDir dir;
  dir.Write("views/index.tpl", kAllData);
  dir.Write("views/getusercontroller/get.tpl", kAllData);
  Started started = StartWithConf(dir);
  struct Case {
    const char* target;
    const char* page;
  };
  const Case cases[] = {
      {"/", "Email=contact@example.com;RouterPattern=/;Website=www.example.com;"},
      // Get of "/getuser" adds nothing: the route alone, whatever the query holds.
      {"/getuser", "RouterPattern=/getuser;"},
      {"/getuser.xml?data=A", "RouterPattern=/getuser;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    std::optional<Response> answer = RoundTrip(started.port, Request("GET", c.target));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->Field("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(answer->body, c.page);
  }
}

TEST(ControllersE2eTest, AMethodWithoutHandlerFailsNamingTheController) {
  TempDir dir;
  Started started = StartWithConf(dir);
  struct Case {
    const char* method;
    const char* target;
    const char* text;
  };
  const Case cases[] = {
      {"MKCOL", "/", "Handler crashed with error MainController has no handler named MKCOL"},
      {"CONNECT", "/hello",
       "Handler crashed with error HelloController has no handler named CONNECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::optional<Response> answer = RoundTrip(started.port, Request(c.method, c.target));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 500);
    ASSERT_TRUE(started.app->WaitForOutput(c.text)) << started.app->Stdout();
    std::vector<LogLine> lines = LogLines(started.app->Stdout());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
      return line.tag == "[C]" && line.message == c.text;
    })) << started.app->Stdout();
  }
}

}  // namespace
}  // namespace pergola::e2e
