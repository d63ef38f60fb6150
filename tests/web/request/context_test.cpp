/*
 * Checks the per-request web context against a real HTTP response writer: client address
 * selection, value lookup from route parameters and the query, clearing of request data, and the
 * status rules of the response wrapper. ContextFor builds the pieces a context needs in member
 * order and resets the writer and then the context for one request. Tests reach the context
 * through its arrow operator and the underlying writer through writer(), so each can compare what
 * the wrapper reports with what the writer holds.
 */
#include "web/request/context.hpp"

#include <gtest/gtest.h>

#include "http/output_date_cache.hpp"
#include "http/response_writer.hpp"
#include "tests/web/request_fixture.hpp"
#include "tests/web/string_body_reader.hpp"

namespace pergola::web {
namespace {

// A context reset for `request`, with a response writer of its own.
class ContextFor {
 public:
  // Members are built in declaration order, so dates_ and log_ exist before writer_ takes them.
  // The writer is reset for the stored request before the context is reset on top of it. Both
  // resets use request_, not the moved-from parameter.
  explicit ContextFor(http::Request request)
      : request_(std::move(request)), writer_(dates_, log_), body_("") {
    writer_.Reset(request_, nullptr);
    context_.Reset(request_, writer_, body_);
  }
  Context& operator*() { return context_; }
  Context* operator->() { return &context_; }
  http::ResponseWriter& writer() { return writer_; }

 private:
  http::Request request_;
  http::DateCache dates_;
  // A no-op error sink, so writer lines from these tests are dropped.
  http::ErrorLog log_ = [](std::string_view) {};
  http::ResponseWriter writer_;
  testing::StringBodyReader body_;
  Context context_;
};

TEST(ClientAddressTest, ForwardedForFirstThenPeer) {
  struct Case {
    const char* forwarded;  // nullptr: no field
    const char* peer;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, "192.0.2.1:40000", "192.0.2.1"},
      {nullptr, "[::1]:5000", "::1"},
      {nullptr, "192.0.2.1", "192.0.2.1"},
      {"198.51.100.7", "192.0.2.1:1", "198.51.100.7"},
      {"198.51.100.7:5000, 10.0.0.1", "192.0.2.1:1", "198.51.100.7"},
      {"[2001:db8::1]:5000", "192.0.2.1:1", "2001:db8::1"},
      {"2001:db8::1", "192.0.2.1:1", "2001:db8::1"},
      {" 198.51.100.7,x", "192.0.2.1:1", " 198.51.100.7"},
      {",198.51.100.7", "192.0.2.1:1", "192.0.2.1"},
      {"", "192.0.2.1:1", "192.0.2.1"},
      {"a]b:80", "192.0.2.1:1", "a]b:80"},
      {"a:8]", "192.0.2.1:1", "a"},
  };
  // Each case gets a fresh request and context, so no header from an earlier case can leak into
  // the next.
  for (const Case& c : cases) {
    http::Request request = testing::MakeRequest("GET", "/");
    if (c.forwarded != nullptr) request.headers.Add("X-Forwarded-For", c.forwarded);
    request.remote_address = c.peer;
    ContextFor context(std::move(request));
    EXPECT_EQ(context->ClientAddress(), c.want)
        << (c.forwarded ? c.forwarded : "-") << " " << c.peer;
  }
}

TEST(RequestValueTest, RouteParameterBeforeFirstFormValue) {
  // The query repeats ":ext" and "data", so the test shows which source and which occurrence
  // Value() picks.
  ContextFor context(testing::MakeRequest("GET", "/?:ext=q&data=&data=B&x=1"));
  // The route parameter set here wins over the query's ":ext=q".
  context->params().Set(":ext", "json");
  EXPECT_EQ(context->Value(":ext"), "json");
  EXPECT_EQ(context->Value("x"), "1");
  EXPECT_EQ(context->Value("data"), "");  // only the first value counts
  EXPECT_EQ(context->Value("none"), "");
}

// A cleared request's data keeps its storage for the next request, but none of its entries.
TEST(RequestDataTest, ClearedDataShowsNothingOfTheRequestBefore) {
  // "Website" is set twice but counted once; the later value replaces the earlier one.
  RequestData data;
  data.Set("Website", "www.example.com");
  data.Set("Email", std::string(5000, 'e'));
  data.Set("Website", "example.org");
  EXPECT_EQ(data.size(), 2u);
  EXPECT_EQ(data.Get("Website"), "example.org");
  // After clear(), a new entry is the only one ForEach visits, and old keys read as nullopt.
  data.clear();
  EXPECT_EQ(data.size(), 0u);
  EXPECT_EQ(data.Get("Email"), std::nullopt);
  data.Set("Route", "/");
  std::vector<std::string> seen;
  data.ForEach([&](std::string_view key, std::string_view value) {
    seen.push_back(std::string(key) + "=" + std::string(value));
  });
  EXPECT_EQ(seen, std::vector<std::string>{"Route=/"});
  EXPECT_EQ(data.Get("Website"), std::nullopt);
}

// The second GiveStatus is ignored by both the wrapper and the writer underneath, which both keep
// 201.
TEST(ResponseWrapperTest, OnlyTheFirstGivenStatusCounts) {
  ContextFor context(testing::MakeRequest("GET", "/"));
  ResponseWrapper& response = context->response();
  EXPECT_FALSE(response.started());
  response.GiveStatus(201);
  response.GiveStatus(500);
  EXPECT_TRUE(response.started());
  EXPECT_EQ(response.status(), 201);
  EXPECT_EQ(context.writer().status(), 201);
}

// Writing without a status marks the wrapper started while its own status stays 0. The writer
// itself sends 200.
TEST(ResponseWrapperTest, WriteStartsWithoutWrittenStatus) {
  ContextFor context(testing::MakeRequest("GET", "/"));
  context->WriteText("");
  EXPECT_TRUE(context->response().started());
  EXPECT_EQ(context->response().status(), 0);
  EXPECT_EQ(context.writer().status(), 200);
}

// An answer callback that returns false leaves the wrapper unstarted. One that sets a status on
// the writer and returns true makes the wrapper report that status, here 206.
TEST(ResponseWrapperTest, DirectAnswerCountsWithTheServersStatus) {
  ContextFor untouched(testing::MakeRequest("GET", "/"));
  EXPECT_FALSE(untouched->response().AnswerDirectly([](http::ResponseWriter&) { return false; }));
  EXPECT_FALSE(untouched->response().started());

  ContextFor direct(testing::MakeRequest("GET", "/"));
  EXPECT_TRUE(direct->response().AnswerDirectly([](http::ResponseWriter& writer) {
    writer.GiveStatus(206);
    return true;
  }));
  EXPECT_TRUE(direct->response().started());
  EXPECT_EQ(direct->response().status(), 206);
}

}  // namespace
}  // namespace pergola::web
