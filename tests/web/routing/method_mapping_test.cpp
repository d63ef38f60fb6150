/*
 * Checks ParseMethodMapping against an EchoController. Accepted texts must give entries with
 * upper-cased methods and with handler names kept as written. Rejected texts must give the message
 * of the first check that fails. HandlerFor is checked for its fallback to the "*" entry and for
 * returning null when no entry applies.
 */
#include "web/routing/method_mapping.hpp"

#include <gtest/gtest.h>

#include "tests/web/fake_controllers.hpp"

namespace pergola::web {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Flattens a mapping into (method, handler) pairs in entries() order, so a whole parse result
// compares against one expected list.
Entries EntriesOf(const MethodMapping& mapping) {
  Entries entries;
  for (const MethodMapping::Entry& entry : mapping.entries()) {
    entries.emplace_back(entry.method, entry.handler);
  }
  return entries;
}

TEST(MethodMappingTest, AcceptedMappings) {
  struct Case {
    const char* text;
    Entries want;
  };
  // A comma list gives one entry per method, each with the shared handler. A repeated method keeps
  // only the last pair's handler, so "get:Get;get:Post" leaves GET mapped to Post.
  const Case cases[] = {
      {"get:Get;post:Post", {{"GET", "Get"}, {"POST", "Post"}}},
      {"GET,Post:Get", {{"GET", "Get"}, {"POST", "Get"}}},
      {"*:Get", {{"*", "Get"}}},
      {"get:Get;get:Post", {{"GET", "Post"}}},
      // The base's default handlers are handler names too.
      {"mkcol:Trace", {{"MKCOL", "Trace"}}},
  };
  testing::EchoController controller;
  for (const Case& c : cases) {
    base::Result<MethodMapping> mapping = ParseMethodMapping(c.text, controller);
    ASSERT_TRUE(mapping.ok()) << c.text << ": " << mapping.message();
    EXPECT_EQ(EntriesOf(*mapping), c.want) << c.text;
  }
}

TEST(MethodMappingTest, RejectsWithTheFirstFailingChecksText) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Format faults share one message. An unknown method is quoted verbatim, even with a trailing
  // space or when empty after a comma, and it is reported before an unknown handler, as "foo:Nope"
  // shows. Handler names are case-sensitive, so "get:get" fails.
  const Case cases[] = {
      {"", "method mapping format is invalid"},
      {"get", "method mapping format is invalid"},
      {"get:Get:x", "method mapping format is invalid"},
      {"get:Get;", "method mapping format is invalid"},
      {"foo:Get", "foo:Get is an invalid method mapping. Method doesn't exist foo"},
      {"foo:Nope", "foo:Nope is an invalid method mapping. Method doesn't exist foo"},
      {"get :Get", "get :Get is an invalid method mapping. Method doesn't exist get "},
      {"get,:Get", "get,:Get is an invalid method mapping. Method doesn't exist "},
      {"get:get", "'get' method doesn't exist in the controller EchoController"},
      // Pairs are checked in order: a bad handler in the first pair comes before a bad format.
      {"get:Nope;x", "'Nope' method doesn't exist in the controller EchoController"},
  };
  testing::EchoController controller;
  for (const Case& c : cases) {
    EXPECT_EQ(ParseMethodMapping(c.text, controller).message(), c.want) << c.text;
  }
}

TEST(MethodMappingTest, HandlerForFallsBackToStar) {
  testing::EchoController controller;
  base::Result<MethodMapping> mapping = ParseMethodMapping("post:Post;*:Get", controller);
  ASSERT_TRUE(mapping.ok());
  EXPECT_EQ(*mapping->HandlerFor("POST"), "Post");
  EXPECT_EQ(*mapping->HandlerFor("PUT"), "Get");
  base::Result<MethodMapping> plain = ParseMethodMapping("post:Post", controller);
  EXPECT_EQ(plain->HandlerFor("PUT"), nullptr);
}

}  // namespace
}  // namespace pergola::web
