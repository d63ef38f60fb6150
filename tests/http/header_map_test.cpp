#include "http/header_map.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

TEST(HeaderMapTest, CanonicalHeaderName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"content-TYPE", "Content-Type"},
      {"x-forwarded-for", "X-Forwarded-For"},
      {"HOST", "Host"},
      {"a--b", "A--B"},
      {"-x", "-X"},
      {"www-authenticate", "Www-Authenticate"},
      {"x_y", "X_y"},
      {"1abc", "1abc"},
      {"bad name", "bad name"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [name, canonical] : cases) EXPECT_EQ(CanonicalHeaderName(name), canonical);
}

TEST(HeaderMapTest, AddKeepsOrderAndValuesPerCanonicalName) {
  HeaderMap headers;
  headers.Add("accept", "a");
  headers.Add("X-Foo", "1");
  headers.Add("ACCEPT", "b");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers.fields()[0].name, "Accept");
  EXPECT_EQ(headers.fields()[1].name, "X-Foo");
  EXPECT_EQ(*headers.Values("aCcEpT"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(headers.Get("x-foo"), "1");
  EXPECT_EQ(headers.Get("missing"), "");
  EXPECT_EQ(headers.Values("missing"), nullptr);
}

TEST(HeaderMapTest, SetReplacesAndRemoveDeletes) {
  HeaderMap headers;
  headers.Add("A", "1");
  headers.Add("a", "2");
  headers.Add("B", "3");
  headers.Set("a", "x");
  EXPECT_EQ(*headers.Values("A"), std::vector<std::string>{"x"});
  headers.Set("C", "new");
  EXPECT_EQ(headers.fields().back().name, "C");
  headers.Remove("b");
  headers.Remove("not-there");
  EXPECT_FALSE(headers.Has("B"));
  EXPECT_EQ(headers.size(), 2u);
  // The canonical form finds the field whatever case it was added in.
  headers.Add("content-length", "1");
  headers.Add("Content-Length", "2");
  headers.SetCanonical("Content-Length", "3");
  EXPECT_EQ(*headers.Values("content-length"), std::vector<std::string>{"3"});
  headers.SetCanonical("Last-Modified", "now");
  EXPECT_EQ(headers.fields().back().name, "Last-Modified");
  EXPECT_EQ(headers.size(), 4u);
}

// A name outside the token set is stored as given and matched only as given, since canonical
// forms are defined for tokens alone.
TEST(HeaderMapTest, NonTokenNamesMatchExactly) {
  HeaderMap headers;
  headers.Add("a b", "1");
  EXPECT_TRUE(headers.Has("a b"));
  EXPECT_FALSE(headers.Has("A B"));
}

// Past kIndexedSize fields the map keeps an index; it must agree with the fields through adds,
// removals in the middle and clear.
TEST(HeaderMapTest, LargeMapStaysConsistent) {
  HeaderMap headers;
  const int kCount = 3 * static_cast<int>(HeaderMap::kIndexedSize);
  for (int i = 0; i < kCount; ++i) headers.Add("f-" + std::to_string(i), std::to_string(i));
  headers.Add("F-7", "again");
  headers.Remove("f-3");
  headers.Set("F-50", "set");
  headers.Add("late", "x");
  ASSERT_EQ(headers.size(), static_cast<std::size_t>(kCount));
  EXPECT_FALSE(headers.Has("f-3"));
  for (int i = 0; i < kCount; ++i) {
    if (i == 3 || i == 7 || i == 50) continue;
    ASSERT_EQ(headers.Get("F-" + std::to_string(i)), std::to_string(i)) << i;
  }
  EXPECT_EQ(*headers.Values("f-7"), (std::vector<std::string>{"7", "again"}));
  EXPECT_EQ(headers.Get("f-50"), "set");
  EXPECT_EQ(headers.fields().back().name, "Late");
  EXPECT_EQ(headers.Get("LATE"), "x");

  HeaderMap copy = headers;
  EXPECT_EQ(copy.Get("f-60"), "60");

  headers.clear();
  EXPECT_FALSE(headers.Has("f-10"));
  headers.Add("one", "1");
  EXPECT_EQ(headers.Get("ONE"), "1");
}

// A cleared or shrunk map reuses its old entries in place: nothing of an entry's earlier name or
// values may show through, whichever way it is filled again.
TEST(HeaderMapTest, ReusedEntriesHoldOnlyTheirNewValues) {
  using Values = std::vector<std::string>;
  const auto names = [](const HeaderMap& headers) {
    std::vector<std::string> out;
    for (const HeaderMap::Field& field : headers.fields()) out.push_back(field.name);
    return out;
  };
  HeaderMap headers;
  headers.Add("a", "1");
  headers.Add("a", "2");
  headers.Add("b", std::string(100, 'x'));
  headers.Add("c", "3");
  headers.clear();
  EXPECT_TRUE(headers.empty());
  EXPECT_FALSE(headers.Has("a"));
  headers.Add("c", "x");
  headers.Set("a", "y");
  headers.Add("d", "z");
  EXPECT_EQ(names(headers), (Values{"C", "A", "D"}));
  EXPECT_EQ(*headers.Values("a"), Values{"y"});
  EXPECT_EQ(*headers.Values("c"), Values{"x"});

  headers.Remove("c");
  EXPECT_FALSE(headers.Has("c"));
  headers.Add("e", "w");
  EXPECT_EQ(names(headers), (Values{"A", "D", "E"}));
  EXPECT_EQ(*headers.Values("e"), Values{"w"});

  HeaderMap small;
  small.Add("only", "1");
  HeaderMap copy = headers;
  copy = small;
  EXPECT_EQ(names(copy), Values{"Only"});
  EXPECT_FALSE(copy.Has("a"));
  copy = headers;
  EXPECT_EQ(names(copy), (Values{"A", "D", "E"}));
  EXPECT_EQ(*copy.Values("d"), Values{"z"});

  HeaderMap moved = std::move(copy);
  EXPECT_EQ(moved.size(), 3u);
  EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from map is empty
}

// A map reused for the next message keeps the storage of a usual head, so refilling it needs no
// allocation, but lets go of what a huge head left.
TEST(HeaderMapTest, ClearKeepsUsualStorageAndDropsLargeStorage) {
  HeaderMap headers;
  headers.Add("User-Agent", std::string(200, 'u'));
  headers.clear();
  headers.Add("Accept", "*/*");
  EXPECT_GE(headers.fields()[0].values[0].capacity(), 200u);

  headers.Add("Cookie", std::string(4 * HeaderMap::kKeptBytes, 'c'));
  headers.clear();
  headers.Add("Accept", "*/*");
  headers.Add("Cookie", "c");
  for (const HeaderMap::Field& field : headers.fields()) {
    EXPECT_LT(field.values[0].capacity(), HeaderMap::kKeptBytes) << field.name;
  }
}

}  // namespace
}  // namespace pergola::http
