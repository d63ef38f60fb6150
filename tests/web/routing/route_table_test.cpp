/*
 * Checks how RouteTable::Find picks a registered Route for a method and a decoded path, and what
 * that Route then offers. AppRoutes registers three routes, one of them with a method mapping, and
 * ExpectLookups compares each lookup's matched pattern and its ":ext" parameter. The cases cover
 * empty and trailing segments, a single known extension, case folding and per-method route sets.
 * They also cover replacement and precedence on registration, and how MakeController places a
 * fresh controller either in a ControllerStorage or on the heap.
 */
#include "web/routing/route_table.hpp"

#include <gtest/gtest.h>

#include "tests/web/fake_controllers.hpp"

namespace pergola::web {
namespace {

// Three routes registered as an application registers its own.
RouteTable AppRoutes(bool case_sensitive) {
  // Only "/getuser" carries a mapping, which limits it to GET and POST. The other two routes have
  // none, and the lookups below find them for methods such as MKCOL and UNLOCK.
  RouteTable table;
  EXPECT_TRUE(
      table
          .Register("/", std::make_unique<testing::IndexController>(), std::nullopt, case_sensitive)
          .ok());
  EXPECT_TRUE(table
                  .Register("/hello", std::make_unique<testing::GreetingController>(), std::nullopt,
                            case_sensitive)
                  .ok());
  EXPECT_TRUE(table
                  .Register("/getuser", std::make_unique<testing::EchoController>(),
                            "get:Get;post:Post", case_sensitive)
                  .ok());
  return table;
}

struct LookupCase {
  const char* method;
  const char* path;     // decoded, as the server hands it over
  const char* pattern;  // nullptr: no route
  const char* ext;      // "": ":ext" not set
};

void ExpectLookups(const RouteTable& table, std::initializer_list<LookupCase> cases) {
  for (const LookupCase& c : cases) {
    RouteParams params;
    const Route* route = table.Find(c.method, c.path, params);
    SCOPED_TRACE(std::string(c.method) + " \"" + c.path + "\"");
    if (c.pattern == nullptr) {
      // The streamed pattern is evaluated only when the check fails, that is when route is not
      // null, so a null route is never dereferenced here.
      EXPECT_EQ(route, nullptr) << route->pattern();
      continue;
    }
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->pattern(), c.pattern);
    // ":ext" holds the extension without its dot. params must be empty exactly when there is no
    // extension, so a match sets no other parameter.
    EXPECT_EQ(params.Get(":ext"), c.ext);
    EXPECT_EQ(params.empty(), *c.ext == '\0');
  }
}

TEST(RouteTableTest, FindsRoutesBySegmentsAndEndings) {
  // Empty segments collapse, so "///hello///" finds "/hello". One trailing extension from json,
  // xml or html is split off in lower case, but not from a segment that is only an extension, not
  // twice, not as ".htm" and not in upper case here. Matching is by whole segments and ".." is not
  // resolved. Paths without a leading slash find nothing, method names are compared
  // case-sensitively, and PURGE finds nothing even on unmapped routes.
  ExpectLookups(AppRoutes(true),
                {
                    {"GET", "/", "/", ""},
                    {"GET", "//", "/", ""},
                    {"GET", "///", "/", ""},
                    {"GET", "/hello", "/hello", ""},
                    {"GET", "/hello/", "/hello", ""},
                    {"GET", "//hello", "/hello", ""},
                    {"GET", "/hello//", "/hello", ""},
                    {"GET", "///hello///", "/hello", ""},
                    {"GET", "/hello.json", "/hello", "json"},
                    {"GET", "/hello.json/", "/hello", "json"},
                    {"GET", "//hello.json//", "/hello", "json"},
                    {"GET", "/hello.xml", "/hello", "xml"},
                    {"GET", "/hello.html", "/hello", "html"},
                    {"GET", "/getuser", "/getuser", ""},
                    {"GET", "/getuser/", "/getuser", ""},
                    {"GET", "/getuser.xml", "/getuser", "xml"},
                    {"GET", "/hello/.json", nullptr, ""},
                    {"GET", "/.json", nullptr, ""},
                    {"GET", "/index.html", nullptr, ""},
                    {"GET", "/.", nullptr, ""},
                    {"GET", "/hello.json.json", nullptr, ""},
                    {"GET", "/hello.html.json", nullptr, ""},
                    {"GET", "/hello.htm", nullptr, ""},
                    {"GET", "/hello.", nullptr, ""},
                    {"GET", "/hellojson", nullptr, ""},
                    {"GET", "/hello.JSON", nullptr, ""},
                    {"GET", "/Hello", nullptr, ""},
                    {"GET", "/HELLO", nullptr, ""},
                    {"GET", "/hello/x", nullptr, ""},
                    {"GET", "/x/hello", nullptr, ""},
                    {"GET", "/x/../hello", nullptr, ""},
                    // An absolute-form target without a path, CONNECT host:port, and "*".
                    {"GET", "", nullptr, ""},
                    {"CONNECT", "", nullptr, ""},
                    {"OPTIONS", "*", nullptr, ""},
                    {"GET", "hello", nullptr, ""},
                    // One route set per method as received: no fallback from HEAD to GET.
                    {"POST", "/getuser", "/getuser", ""},
                    {"HEAD", "/getuser", nullptr, ""},
                    {"PUT", "/getuser.json", nullptr, ""},
                    {"MKCOL", "/hello", "/hello", ""},
                    {"UNLOCK", "/", "/", ""},
                    {"get", "/", nullptr, ""},
                    {"PURGE", "/", nullptr, ""},
                });
}

TEST(RouteTableTest, CaseInsensitiveRoutesFoldThePath) {
  // When routes are registered case-insensitive, the path and its extension fold, so "/Hello.JSON"
  // finds "/hello" and reports "json". The set of extensions stays the same.
  ExpectLookups(AppRoutes(false), {
                                      {"GET", "/Hello", "/hello", ""},
                                      {"GET", "/HELLO", "/hello", ""},
                                      {"GET", "/Hello.JSON", "/hello", "json"},
                                      {"GET", "/GetUser", "/getuser", ""},
                                      {"GET", "/hello.htm", nullptr, ""},
                                  });
}

TEST(RouteTableTest, MappedMethodsChooseTheRouteSets) {
  RouteTable table;
  ASSERT_TRUE(
      table.Register("/all", std::make_unique<testing::EchoController>(), "*:Get", true).ok());
  ASSERT_TRUE(
      table.Register("/two", std::make_unique<testing::EchoController>(), "GET,Post:Get", true)
          .ok());
  // "*" makes "/all" found for every accepted method, while "GET,Post" makes "/two" found only for
  // GET and POST.
  for (std::string_view method : kAcceptedMethods) {
    RouteParams params;
    EXPECT_NE(table.Find(method, "/all", params), nullptr) << method;
    bool mapped = method == "GET" || method == "POST";
    EXPECT_EQ(table.Find(method, "/two", params) != nullptr, mapped) << method;
  }
}

TEST(RouteTableTest, InvalidMappingRegistersNothing) {
  RouteTable table;
  // An empty mapping fails to parse. Register returns the parse message and adds no route, so GET
  // finds nothing.
  base::Status status =
      table.Register("/getuser", std::make_unique<testing::EchoController>(), "", true);
  EXPECT_EQ(status.message(), "method mapping format is invalid");
  RouteParams params;
  EXPECT_EQ(table.Find("GET", "/getuser", params), nullptr);
}

TEST(RouteTableTest, SecondRegistrationOfAPatternReplacesTheFirst) {
  RouteTable table;
  // "/x" and "/x/" count as one pattern, so the second registration replaces the first controller.
  ASSERT_TRUE(
      table.Register("/x", std::make_unique<testing::IndexController>(), std::nullopt, true).ok());
  ASSERT_TRUE(
      table.Register("/x/", std::make_unique<testing::GreetingController>(), std::nullopt, true)
          .ok());
  RouteParams params;
  const Route* route = table.Find("GET", "/x", params);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->controller_name(), "GreetingController");
}

TEST(RouteTableTest, EarlierRouteWinsAndEmptySegmentMatchesNothing) {
  RouteTable table;
  ASSERT_TRUE(
      table.Register("/hello", std::make_unique<testing::IndexController>(), std::nullopt, false)
          .ok());
  ASSERT_TRUE(
      table.Register("/HELLO", std::make_unique<testing::GreetingController>(), std::nullopt, true)
          .ok());
  ASSERT_TRUE(
      table.Register("/a//b", std::make_unique<testing::IndexController>(), std::nullopt, true)
          .ok());
  // The case-insensitive "/hello", registered first, answers "/HELLO" ahead of the exact-case
  // route. A pattern with an empty segment never matches, neither its own text nor the collapsed
  // "/a/b".
  ExpectLookups(table, {
                           {"GET", "/HELLO", "/hello", ""},
                           {"GET", "/a//b", nullptr, ""},
                           {"GET", "/a/b", nullptr, ""},
                       });
}

TEST(RouteTest, KnowsEachMethodsActionAndHandler) {
  RouteTable table = AppRoutes(true);
  RouteParams params;
  const Route* echo = table.Find("POST", "/getuser", params);
  const Route* greeting = table.Find("GET", "/hello", params);
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(greeting, nullptr);
  struct ActionCase {
    const Route* route;
    std::string_view method;
    std::string_view action;
    Handler handler;
  };
  // A mapped method's action is its handler name together with that controller's member. A method
  // left out of the mapping keeps its own name and the base Controller default, so PUT gives
  // Controller::Put. On the unmapped route the action is named by the method and takes the
  // controller's member if there is one, the base default otherwise, or null as with MKCOL.
  const ActionCase cases[] = {
      {echo, "GET", "Get", AsHandler(&testing::EchoController::Get)},
      {echo, "POST", "Post", AsHandler(&testing::EchoController::Post)},
      {echo, "PUT", "PUT", &Controller::Put},
      {greeting, "GET", "GET", AsHandler(&testing::GreetingController::Get)},
      {greeting, "OPTIONS", "OPTIONS", &Controller::Options},
      {greeting, "MKCOL", "MKCOL", nullptr},
  };
  for (const ActionCase& c : cases) {
    // ActionFor takes the method's index in the accepted list rather than its name.
    const Route::Action& action = c.route->ActionFor(AcceptedMethodIndex(c.method));
    EXPECT_EQ(action.name, c.action) << c.method;
    EXPECT_TRUE(action.handler == c.handler) << c.method;
  }
}

// A controller with members of its own, too large for ControllerStorage.
class LargeController : public PageController<LargeController> {
 public:
  void Get() {}
  const ControllerType& type() const override {
    static const HandlerEntry kHandlers[] = {{"Get", AsHandler(&LargeController::Get)}};
    static const ControllerType kType{"LargeController", kHandlers};
    return kType;
  }

 private:
  // This array alone fills ControllerStorage::kSize, so with the polymorphic base on top the
  // object is larger than that.
  char room_[ControllerStorage::kSize] = {};
};

TEST(RouteTest, MakesControllersInStorageOrOnTheHeapWhenTooLarge) {
  RouteTable table = AppRoutes(true);
  ASSERT_TRUE(
      table.Register("/large", std::make_unique<LargeController>(), std::nullopt, true).ok());
  RouteParams params;
  const Route* echo = table.Find("GET", "/getuser", params);
  const Route* large = table.Find("GET", "/large", params);
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(large, nullptr);
  // Tells whether a controller's address falls within the storage's bytes, that is, whether it was
  // constructed in place.
  auto inside = [](const ControllerStorage& storage, const Controller* controller) {
    auto* begin = reinterpret_cast<const std::byte*>(&storage);
    auto* at = reinterpret_cast<const std::byte*>(controller);
    return at >= begin && at < begin + sizeof storage;
  };
  ControllerStorage storage;
  {
    // The inner scope ends this controller before the same storage is handed to the next
    // MakeController.
    ControllerPtr controller = echo->MakeController(storage);
    EXPECT_NE(dynamic_cast<testing::EchoController*>(controller.get()), nullptr);
    EXPECT_TRUE(inside(storage, controller.get()));
  }
  // LargeController does not fit, so MakeController must place it outside storage.
  ControllerPtr controller = large->MakeController(storage);
  EXPECT_EQ(controller->controller_name(), "LargeController");
  EXPECT_FALSE(inside(storage, controller.get()));
}

TEST(RouteTest, MakesAFreshControllerOfThePrototypesType) {
  RouteTable table = AppRoutes(true);
  RouteParams params;
  const Route* route = table.Find("GET", "/getuser", params);
  ASSERT_NE(route, nullptr);
  // Called without storage, MakeController builds a new controller of the registered prototype's
  // type on each call, so two calls give two objects.
  std::unique_ptr<Controller> first = route->MakeController();
  std::unique_ptr<Controller> second = route->MakeController();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(dynamic_cast<testing::EchoController*>(first.get()), nullptr);
  EXPECT_EQ(first->controller_name(), "EchoController");
  EXPECT_EQ(*route->mapping().HandlerFor("POST"), "Post");
}

}  // namespace
}  // namespace pergola::web
