/*
 * Drives the request road end to end through ServeOnce, which serves one request with a real
 * response writer and parses the bytes sent. RoadTest installs the default error handlers and
 * registers four controllers in a route table. It routes logger output into CapturedLines so tests
 * can filter log lines by level tag. ProbeController raises each kind of failure on request, and
 * FakeRenderer records template names and template data under a lock. Settings are read when a
 * road is made, so tests change settings_ before calling Serve or MakeRoad.
 */
#include "web/road/road.hpp"

#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/web/fake_controllers.hpp"
#include "tests/web/road_fixture.hpp"
#include "web/road/error_pages.hpp"
#include "web/road/failure.hpp"
#include "web/road/template_name.hpp"

namespace pergola::web {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::MakeRequest;
using testing::ServeOnce;
using ::testing::StartsWith;
using testing::WireAnswer;

// A controller whose Get misbehaves as the query's "do" asks.
class ProbeController : public PageController<ProbeController> {
 public:
  // The query's "do" value selects one behaviour per call; any other value just returns and leaves
  // the answer to auto-render.
  void Get() {
    std::string what = GetString("do");
    // The markup in the message lets the dev-mode page test check that it is escaped as &lt;b&gt;.
    if (what == "throw") throw std::runtime_error("boom <b>");
    // A numeric message is answered as that status while errors_show is on, with no critical lines
    // logged. With it off, the answer is a plain 500 failure.
    if (what == "code") throw std::runtime_error("404");
    // A thrown non-exception value is logged as "unknown exception".
    if (what == "int") throw 42;
    // Text written before StopRun is still sent with status 200, and nothing is logged.
    if (what == "stop") {
      WriteText("partial");
      throw StopRun();
    }
    // A pending status set before failing replaces the 500, so this answers 503.
    if (what == "pending") {
      context().output().set_pending_status(503);
      throw std::runtime_error("late");
    }
    // The pending 201 goes out with the four-byte body "made".
    if (what == "body") {
      context().output().set_pending_status(201);
      context().output().WriteBody("made");
    }
    // Only the first GiveStatus counts, and the second produces no line in the server error log.
    if (what == "twice") {
      context().response().GiveStatus(202);
      context().response().GiveStatus(500);
    }
    // Points auto-render at the template the fake renderer fails to execute.
    if (what == "broken") set_template_name("broken.tpl");
  }

  const ControllerType& type() const override {
    // Function-local statics are built once, and the table binds the handler name "Get" to the
    // member function.
    static const HandlerEntry kHandlers[] = {{"Get", AsHandler(&ProbeController::Get)}};
    static const ControllerType kType{"ProbeController", kHandlers};
    return kType;
  }
};

// Renders "index.tpl" and "broken.tpl" (whose execution fails); every other name is missing.
class FakeRenderer : public Renderer {
 public:
  // Recording happens under the mutex because the concurrency test renders from four threads.
  // data_ is cleared each call, so data() shows only the latest render.
  base::Status Render(Controller& controller) override {
    std::string name = TemplateNameFor(controller);
    {
      std::lock_guard lock(mutex_);
      names_.push_back(name);
      data_.clear();
      controller.data().ForEach([&](std::string_view key, std::string_view value) {
        data_.emplace_back(std::string(key), std::string(value));
      });
    }
    // Returns an error status instead of raising, which the road logs at the [E] level and answers
    // 200 with an empty body.
    if (name == "broken.tpl") return base::Status::Error("template: broken.tpl:1: no such thing");
    // Raising here turns the request into a failure. For example, GET /getuser derives
    // "echocontroller/get.tpl" and ends as 500.
    if (name != "index.tpl")
      RaiseRequestFailure("can't find templatefile in the path:views/" + name);
    Output& output = controller.context().output();
    output.SetHeader("Content-Type", "text/html; charset=utf-8");
    output.WriteBody("<p>index</p>");
    return {};
  }

  // Returns a copy taken under the lock, so callers can read it while other threads keep
  // rendering.
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    return names_;
  }
  std::vector<std::pair<std::string, std::string>> data() {
    std::lock_guard lock(mutex_);
    return data_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> names_;
  std::vector<std::pair<std::string, std::string>> data_;
};

class RoadTest : public ::testing::Test {
 protected:
  // The raw pointer is kept before ownership moves into the logger. ResetOutputs runs first, so
  // the capture output is the only one. "/getuser" gets an explicit method mapping that accepts
  // only get and post.
  RoadTest() {
    InstallDefaultErrorHandlers();
    auto lines = std::make_unique<testing::CapturedLines>();
    lines_ = lines.get();
    logger_.ResetOutputs();
    logger_.AddOutput("capture", std::move(lines));
    Register("/", std::make_unique<testing::IndexController>());
    Register("/hello", std::make_unique<testing::GreetingController>());
    Register("/getuser", std::make_unique<testing::EchoController>(), "get:Get;post:Post");
    Register("/probe", std::make_unique<ProbeController>());
  }

  // The case-sensitivity setting is read at registration, so changing settings_ afterwards does
  // not alter these routes.
  void Register(std::string pattern, std::unique_ptr<Controller> prototype,
                std::optional<std::string> mapping = std::nullopt) {
    ASSERT_TRUE(routes_
                    .Register(std::move(pattern), std::move(prototype), std::move(mapping),
                              settings_.router_case_sensitive)
                    .ok());
  }

  // A fresh road sees the current settings_. request_log may stay null when a test does not record
  // request ends.
  Road MakeRoad(RequestLog* log = nullptr) {
    RoadHooks hooks;
    hooks.renderer = &renderer_;
    hooks.request_log = log;
    return Road(settings_, routes_, std::move(hooks), logger_);
  }

  // Each call builds its own road, so cases do not share pooled state.
  WireAnswer Serve(std::string_view method, std::string_view target,
                   std::vector<std::pair<std::string, std::string>> fields = {},
                   std::string body = {}) {
    Road road = MakeRoad();
    return ServeOnce(road, MakeRequest(method, target, std::move(fields)), std::move(body));
  }

  // Picks the texts of captured lines whose level tag matches, such as "[C]" or "[E]".
  std::vector<std::string> LogTexts(std::string_view tag) const {
    std::vector<std::string> texts;
    for (const auto& line : lines_->lines()) {
      if (line.tag == tag) texts.push_back(line.text);
    }
    return texts;
  }

  Settings settings_;
  RouteTable routes_;
  FakeRenderer renderer_;
  logs::Logger logger_;
  testing::CapturedLines* lines_ = nullptr;
};

constexpr const char* kPlain = "text/plain; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";
// Matches what WireAnswer::Field returns for a missing field.
constexpr const char* kNone = "<absent>";
constexpr const char* kNotAllowed = "Method Not Allowed\n";
// A body marker meaning the body is not compared.
constexpr const char* kAnyBody = "*";

TEST_F(RoadTest, AnswersByRouteAndMethod) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* content_type;
    const char* body;  // kAnyBody: not compared
  };
  // Traced examples: "//hello.json/" still reaches /hello. "_method" is ignored on GET. On POST
  // /getuser, "_method=PUT" and "=DELETE" give 405, while "=put" and "=PATCH" fall through to
  // Post. PUT and HEAD on /getuser give 404 because of its mapping. Lower-case "get" and the
  // unknown "PURGE" get an HTML 405, unlike the plain-text 405 for known methods.
  const Case cases[] = {
      {"GET", "/", 200, kHtml, "<p>index</p>"},
      {"GET", "/hello", 200, kPlain, "greeting"},
      {"GET", "//hello.json/", 200, kPlain, "greeting"},
      {"GET", "/hello?_method=DELETE", 200, kPlain, "greeting"},
      {"GET", "/getuser", 500, kNone, ""},
      {"HEAD", "/", 405, kPlain, ""},
      {"HEAD", "/hello", 405, kPlain, ""},
      {"POST", "/", 405, kPlain, kNotAllowed},
      {"PUT", "/hello", 405, kPlain, kNotAllowed},
      {"DELETE", "/hello", 405, kPlain, kNotAllowed},
      {"PATCH", "/", 405, kPlain, kNotAllowed},
      {"OPTIONS", "/hello", 405, kPlain, kNotAllowed},
      {"POST", "/getuser", 200, kPlain, "echo: no data"},
      {"POST", "/getuser?data=A", 200, kPlain, "echo: A"},
      {"POST", "/getuser?_method=PUT", 405, kPlain, kNotAllowed},
      {"POST", "/getuser?_method=DELETE", 405, kPlain, kNotAllowed},
      {"POST", "/getuser?_method=put", 200, kPlain, "echo: no data"},
      {"POST", "/getuser?_method=PATCH", 200, kPlain, "echo: no data"},
      {"POST", "/hello?_method=PUT", 405, kPlain, kNotAllowed},
      {"PUT", "/getuser", 404, kHtml, kAnyBody},
      {"HEAD", "/getuser", 404, kHtml, ""},
      {"TRACE", "/getuser", 404, kHtml, kAnyBody},
      {"TRACE", "/", 200, "message/http", "\r\nTRACE / HTTP/1.1\r\n"},
      {"MKCOL", "/", 500, kNone, ""},
      {"CONNECT", "/hello", 500, kNone, ""},
      {"UNLOCK", "/hello", 500, kNone, ""},
      {"GET", "/nothing", 404, kHtml, kAnyBody},
      {"get", "/", 405, kHtml, kAnyBody},
      {"PURGE", "/hello", 405, kHtml, kAnyBody},
  };
  // With the default run mode, no Server field is sent on any answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    WireAnswer answer = Serve(c.method, c.target);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Field("Content-Type"), c.content_type);
    if (std::string_view(c.body) != kAnyBody) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_EQ(answer.Field("Server"), kNone);
  }
}

// 19 is the length of "Method Not Allowed\n": 18 characters plus the newline. HEAD states the same
// length without sending the body.
TEST_F(RoadTest, PlainMethodNotAllowedStatesItsLengthAndNosniff) {
  for (const char* method : {"HEAD", "OPTIONS"}) {
    WireAnswer answer = Serve(method, "/hello");
    EXPECT_EQ(answer.Field("X-Content-Type-Options"), "nosniff") << method;
    EXPECT_EQ(answer.Field("Content-Length"), "19") << method;
    EXPECT_EQ(answer.Field("Allow"), kNone) << method;
  }
}

// Body and Content-Length are kept in step. BodyBytesWanted must be positive, or the form would
// not be read before routing.
TEST_F(RoadTest, FormBodyComesBeforeRoutingAndCanOverrideTheMethod) {
  std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "0"}};
  auto post = [&](std::string body) {
    form[1].second = std::to_string(body.size());
    Road road = MakeRoad();
    http::Request request = MakeRequest("POST", "/getuser?data=B", form);
    request.content_length = std::int64_t(body.size());
    EXPECT_GT(road.BodyBytesWanted(request), 0u);
    return ServeOnce(road, request, body);
  };
  // The body's data=A wins over the query's data=B, and a body "_method=DELETE" turns the POST
  // into a 405.
  EXPECT_EQ(post("data=A").body, "echo: A");
  EXPECT_EQ(post("_method=DELETE").status, 405);
}

TEST_F(RoadTest, BodiesAreWantedOnlyForAcceptedMethodsOtherThanGetAndHead) {
  Road road = MakeRoad();
  std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "6"}};
  // GET, HEAD, the lower-case "get" and the unknown "FOO" all want zero bytes, even with a form
  // type and length.
  for (const char* method : {"GET", "HEAD", "get", "FOO"}) {
    EXPECT_EQ(road.BodyBytesWanted(MakeRequest(method, "/", form)), 0u) << method;
  }
}

TEST_F(RoadTest, TemplateDataHoldsThePatternAndWhatTheHandlerAdds) {
  using Entry = std::pair<std::string, std::string>;
  // One road, so the second request reuses the first one's context.
  Road road = MakeRoad();
  // "//" matches the "/" pattern, so RouterPattern comes first, followed by the two entries
  // IndexController adds.
  ServeOnce(road, MakeRequest("GET", "//"));
  EXPECT_THAT(renderer_.data(),
              ElementsAre(Entry("RouterPattern", "/"), Entry("Website", "www.example.com"),
                          Entry("Email", "contact@example.com")));
  // The reused context holds only this request's RouterPattern, with nothing left from the index
  // page.
  ServeOnce(road, MakeRequest("GET", "/getuser.xml?data=A"));
  EXPECT_THAT(renderer_.data(), ElementsAre(Entry("RouterPattern", "/getuser")));
  EXPECT_THAT(renderer_.names(), ElementsAre("index.tpl", "echocontroller/get.tpl"));
}

TEST_F(RoadTest, AutoRenderIsSkippedWhenOffOrWhenTheHandlerWrote) {
  // /hello writes its own answer, so the renderer is never called.
  Serve("GET", "/hello");
  EXPECT_TRUE(renderer_.names().empty());
  settings_.auto_render = false;
  // Without auto-render, GET /getuser answers 200 with an empty body instead of the 500 from the
  // missing template.
  WireAnswer answer = Serve("GET", "/getuser");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  EXPECT_TRUE(renderer_.names().empty());
}

TEST_F(RoadTest, RenderErrorIsLoggedAndAnswersEmpty) {
  WireAnswer answer = Serve("GET", "/probe?do=broken");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Field("Content-Length"), "0");
  // A render error is logged at [E] only and raises no critical failure.
  EXPECT_THAT(LogTexts("[E]"), ElementsAre("template: broken.tpl:1: no such thing"));
  EXPECT_TRUE(LogTexts("[C]").empty());
}

TEST_F(RoadTest, WithoutRendererTheTemplateIsMissing) {
  // Empty hooks mean no renderer, so the road itself reports the template as missing.
  Road road(settings_, routes_, {}, logger_);
  WireAnswer answer = ServeOnce(road, MakeRequest("GET", "/"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_THAT(LogTexts("[C]"),
              ::testing::Contains("Handler crashed with error can't find templatefile in the "
                                  "path:views/index.tpl"));
}

TEST_F(RoadTest, FailureIsLoggedWithTheUrlTheTextAndTheFrames) {
  WireAnswer answer = Serve("MKCOL", "/");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "");
  std::vector<std::string> lines = LogTexts("[C]");
  ASSERT_GE(lines.size(), 3u);
  // The URL line has two spaces before the path, and every line after it is a file:line frame.
  EXPECT_EQ(lines[0], "the request url is  /");
  EXPECT_EQ(lines[1], "Handler crashed with error IndexController has no handler named MKCOL");
  for (std::size_t i = 2; i < lines.size(); ++i) {
    EXPECT_THAT(lines[i], ::testing::MatchesRegex(".+:[0-9]+"));
  }
  // The frames start where the failure was raised, on the road.
  EXPECT_THAT(lines[2], HasSubstr("road.cpp"));
}

TEST_F(RoadTest, FailuresOfEveryKindAreCaught) {
  struct Case {
    const char* target;
    int status;
    const char* body;
    const char* text;  // nullptr: no critical lines
  };
  const Case cases[] = {
      {"/probe?do=throw", 500, "", "Handler crashed with error boom <b>"},
      {"/probe?do=int", 500, "", "Handler crashed with error unknown exception"},
      {"/probe?do=pending", 503, "", "Handler crashed with error late"},
      {"/probe?do=stop", 200, "partial", nullptr},
      {"/probe?do=code", 404, kAnyBody, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Counting critical lines first lets each case check only what it added. Index before is the
    // URL line, and before + 1 is the crash text.
    std::size_t before = LogTexts("[C]").size();
    WireAnswer answer = Serve("GET", c.target);
    EXPECT_EQ(answer.status, c.status);
    if (std::string_view(c.body) != kAnyBody) {
      EXPECT_EQ(answer.body, c.body);
    }
    std::vector<std::string> lines = LogTexts("[C]");
    if (c.text == nullptr) {
      EXPECT_EQ(lines.size(), before);
    } else {
      // ASSERT_GT guarantees lines[before + 1] exists before it is read.
      ASSERT_GT(lines.size(), before + 1);
      EXPECT_EQ(lines[before + 1], c.text);
    }
  }
  // The road goes on serving after failures.
  EXPECT_EQ(Serve("GET", "/hello").body, "greeting");
}

TEST_F(RoadTest, WithoutRecoveryTheFailurePassesToTheServer) {
  // With recovery off, the failure leaves ServeOnce as a base::Failure and nothing is logged at
  // [C].
  settings_.recover_panic = false;
  Road road = MakeRoad();
  EXPECT_THROW(ServeOnce(road, MakeRequest("MKCOL", "/")), base::Failure);
  EXPECT_TRUE(LogTexts("[C]").empty());
  // The stop value is still quiet, and the context went back to the pool for the next request.
  EXPECT_EQ(ServeOnce(road, MakeRequest("GET", "/probe?do=stop")).body, "partial");
  EXPECT_EQ(ServeOnce(road, MakeRequest("GET", "/hello")).body, "greeting");
}

TEST_F(RoadTest, ErrorCodeFailuresAreOrdinaryWhenErrorsShowIsOff) {
  settings_.enable_errors_show = false;
  // Once errors_show is off, the numeric message "404" is an ordinary failure answered with 500.
  EXPECT_EQ(Serve("GET", "/probe?do=code").status, 500);
  EXPECT_THAT(LogTexts("[C]"), ::testing::Contains("Handler crashed with error 404"));
}

TEST_F(RoadTest, OutputStatusAndWrapperStatusRules) {
  WireAnswer body = Serve("GET", "/probe?do=body");
  EXPECT_EQ(body.status, 201);
  EXPECT_EQ(body.Field("Content-Length"), "4");
  EXPECT_EQ(body.body, "made");
  Road road = MakeRoad();
  std::vector<std::string> server_errors;
  // Passing server_errors collects the writer's own error lines, which must stay empty when the
  // handler calls GiveStatus twice.
  WireAnswer twice = ServeOnce(road, MakeRequest("GET", "/probe?do=twice"), {}, &server_errors);
  EXPECT_EQ(twice.status, 202);
  EXPECT_TRUE(server_errors.empty());
}

TEST_F(RoadTest, BodyWriterCompressesOnlyWithEnableGzipAndAnAcceptedCoding) {
  // A minimum length of zero lets the four-byte body qualify for compression.
  settings_.gzip_min_length = 0;
  std::vector<std::pair<std::string, std::string>> gzip = {{"Accept-Encoding", "gzip"}};
  // The client accepting gzip is not enough while enable_gzip is off.
  EXPECT_EQ(Serve("GET", "/probe?do=body", gzip).Field("Content-Encoding"), kNone);
  settings_.enable_gzip = true;
  WireAnswer packed = Serve("GET", "/probe?do=body", gzip);
  EXPECT_EQ(packed.Field("Content-Encoding"), "gzip");
  EXPECT_EQ(packed.Field("Content-Length"), std::to_string(packed.body.size()));
  // 1f 8b opens every gzip stream, and Content-Length counts the compressed bytes.
  EXPECT_THAT(packed.body, StartsWith("\x1f\x8b"));
  // Without Accept-Encoding the body goes out unpacked, even with gzip enabled.
  WireAnswer plain = Serve("GET", "/probe?do=body");
  EXPECT_EQ(plain.Field("Content-Encoding"), kNone);
  EXPECT_EQ(plain.body, "made");
}

TEST_F(RoadTest, DevModeAddsServerAndTheErrorPage) {
  settings_.run_mode = "dev";
  settings_.server_name = "Pergola";
  // In dev mode the Server field appears on success, on 404, on the lower-case "get" 405 and on
  // HEAD.
  for (const char* target : {"/hello", "/nothing"}) {
    EXPECT_EQ(Serve("GET", target).Field("Server"), "Pergola") << target;
  }
  EXPECT_EQ(Serve("get", "/").Field("Server"), "Pergola");
  EXPECT_EQ(Serve("HEAD", "/").Field("Server"), "Pergola");

  // The error page escapes the message and shows the URL and the forwarded client address without
  // its port.
  WireAnswer failed = Serve("GET", "/probe?do=throw", {{"X-Forwarded-For", "203.0.113.9:7"}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.Field("Content-Type"), kHtml);
  EXPECT_THAT(failed.wire, AllOf(HasSubstr("<h2>webapp:boom &lt;b&gt;</h2>"),
                                 HasSubstr("/probe?do=throw"), HasSubstr("203.0.113.9"),
                                 HasSubstr("<title>Pergola application error</title>")));

  // With error rendering off, the dev-mode failure body is empty.
  settings_.enable_errors_render = false;
  EXPECT_EQ(Serve("GET", "/probe?do=throw").body, "");
}

TEST_F(RoadTest, TraceEchoesTheRequestWithoutCredentials) {
  WireAnswer answer = Serve("TRACE", "/hello?x=1",
                            {{"Accept", "*/*"},
                             {"Cookie", "a=b"},
                             {"Authorization", "Basic x"},
                             {"Proxy-Authorization", "y"},
                             {"X-Two", "1"},
                             {"X-Two", "2"},
                             {"Pragma", "no-cache"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Field("Content-Type"), "message/http");
  EXPECT_EQ(answer.Field("Cache-Control"), "no-cache, no-store, must-revalidate");
  EXPECT_EQ(answer.Field("Content-Length"), std::to_string(answer.body.size()));
  EXPECT_THAT(answer.body, StartsWith("\r\nTRACE /hello?x=1 HTTP/1.1\r\n"));
  EXPECT_THAT(answer.body, AllOf(HasSubstr("\r\nAccept: [*/*]"), HasSubstr("\r\nX-Two: [1 2]"),
                                 HasSubstr("\r\nPragma: [no-cache]"),
                                 HasSubstr("\r\nCache-Control: [no-cache]")));
  // "example" is the host MakeRequest sets, so this also checks that the Host field is not echoed.
  for (const char* hidden : {"Cookie", "Authorization", "Host", "example"}) {
    EXPECT_THAT(answer.body, ::testing::Not(HasSubstr(hidden))) << hidden;
  }
  EXPECT_THAT(answer.body, ::testing::EndsWith("\r\n"));

  WireAnswer with_cache =
      Serve("TRACE", "/", {{"Pragma", "no-cache"}, {"Cache-Control", "max-age=0"}});
  EXPECT_THAT(with_cache.body, ::testing::Not(HasSubstr("Cache-Control: [no-cache]")));
  EXPECT_THAT(with_cache.body, HasSubstr("Cache-Control: [max-age=0]"));
}

TEST_F(RoadTest, StaticStepAnswersBeforeTheRoutes) {
  RoadHooks hooks;
  // Returning false from the answer callback leaves the request to the routes, so /hello still
  // reaches its controller.
  hooks.static_files = [](Context& context) {
    context.response().AnswerDirectly([&](http::ResponseWriter& writer) {
      if (context.request().path != "/static/a.txt") return false;
      writer.GiveStatus(206);
      writer.Write("file");
      return true;
    });
  };
  Road road(settings_, routes_, std::move(hooks), logger_);
  EXPECT_EQ(ServeOnce(road, MakeRequest("GET", "/static/a.txt")).body, "file");
  EXPECT_EQ(ServeOnce(road, MakeRequest("GET", "/hello")).body, "greeting");
}

// Records what the end of the road reports.
class RecordingLog : public RequestLog {
 public:
  void RequestEnded(Context&, const RequestEnd& end) override {
    ends.push_back({end.status, end.matched, std::string(end.pattern)});
  }
  void ErrorPageRecord(Context&, int status) override { error_pages.push_back(status); }

  struct Ended {
    int status;
    bool matched;
    std::string pattern;
    // The defaulted equality lets ElementsAre compare records by field.
    bool operator==(const Ended&) const = default;
  };
  std::vector<Ended> ends;
  std::vector<int> error_pages;
};

TEST_F(RoadTest, EndOfRoadReportsStatusMatchAndPattern) {
  RecordingLog log;
  Road road = MakeRoad(&log);
  ServeOnce(road, MakeRequest("GET", "//hello"));
  ServeOnce(road, MakeRequest("POST", "/"));
  ServeOnce(road, MakeRequest("GET", "/nothing"));
  ServeOnce(road, MakeRequest("FOO", "/"));
  // A handler failure ends without a RequestEnded record. POST / is a plain 405 with no error
  // page, so error pages are recorded only for the 404 and FOO's 405.
  ServeOnce(road, MakeRequest("MKCOL", "/"));  // a failure leaves no record
  EXPECT_THAT(
      log.ends,
      ElementsAre(RecordingLog::Ended{200, true, "/hello"}, RecordingLog::Ended{405, true, "/"},
                  RecordingLog::Ended{404, false, ""}, RecordingLog::Ended{405, false, ""}));
  EXPECT_THAT(log.error_pages, ElementsAre(404, 405));
}

TEST_F(RoadTest, ConcurrentRequestsDoNotSeeEachOther) {
  Road road = MakeRoad();
  // Incremented from several threads, hence atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Four threads send 200 requests each, and every tenth request fails. Each data value is unique,
  // for example t=2, i=7 gives "2007", so a context leaking between requests would show a wrong
  // echo.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        std::string data = std::to_string(t * 1000 + i);
        bool fail = i % 10 == 0;
        WireAnswer answer = fail ? ServeOnce(road, MakeRequest("GET", "/probe?do=throw"))
                                 : ServeOnce(road, MakeRequest("POST", "/getuser?data=" + data));
        bool ok = fail ? answer.status == 500 : answer.body == "echo: " + data;
        if (!ok) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TemplateNameTest, DerivedFromControllerAndAction) {
  testing::EchoController controller;
  Context context;
  // The action name is lower-cased along with the controller name, so "Get" and "GET" give the
  // same template.
  controller.Init(context, "Get");
  EXPECT_EQ(TemplateNameFor(controller), "echocontroller/get.tpl");
  controller.Init(context, "GET");
  EXPECT_EQ(TemplateNameFor(controller), "echocontroller/get.tpl");
}

}  // namespace
}  // namespace pergola::web
