#include "web/forms/form_values.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/web/forms/values_dump.hpp"

namespace pergola::web {
namespace {

using testing::Dump;

TEST(FormValuesTest, KeepsOrderPerNameAndAppendsAfter) {
  FormValues first;
  first.Add("a", "1");
  first.Add("b", "x");
  first.Add("a", "2");
  FormValues second;
  second.Add("a", "3");
  second.Add("c", "y");
  first.Append(std::move(second));
  EXPECT_EQ(Dump(first, "a"), "[1][2][3]");
  EXPECT_EQ(first.First("c"), "y");
  EXPECT_EQ(first.First("A"), "");
  EXPECT_EQ(Dump(first, "A"), "-");
}

// Pairs of every size up to past the large-pair threshold, names up to a few bytes past one
// length byte, so that stored pairs fill blocks unevenly and cross every block boundary.
std::vector<std::pair<std::string, std::string>> MixedPairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i < 3000; ++i) {
    std::size_t value_size = i % 7 == 0 ? (i * 37) % 2600 : i % 5;
    pairs.emplace_back(std::string(i % 131, static_cast<char>('a' + i % 26)) + std::to_string(i),
                       std::string(value_size, static_cast<char>(i % 256)));
  }
  pairs.emplace_back("", "");
  pairs.emplace_back(std::string(300000, 'n'), "");
  return pairs;
}

std::vector<std::pair<std::string, std::string>> Copied(const FormValues& values) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [name, value] : values) pairs.emplace_back(name, value);
  return pairs;
}

TEST(FormValuesTest, PairsOfAnySizeComeBackInOrderAndSurviveAppending) {
  const auto pairs = MixedPairs();
  FormValues all;
  for (const auto& [name, value] : pairs) all.Add(name, value);
  EXPECT_EQ(all.size(), pairs.size());
  EXPECT_EQ(Copied(all), pairs);
  // Views stay valid while pairs are added after them: pair 28 is large, pair 29 small.
  std::string_view large = all.First(pairs[28].first);
  std::string_view small = all.First(pairs[29].first);
  for (int i = 0; i < 1000; ++i) all.Add("later", std::string(i, 'l'));
  EXPECT_EQ(large, pairs[28].second);
  EXPECT_EQ(small, pairs[29].second);

  // Appended into an empty form (taken whole) and after pairs of its own (copied block by block).
  for (bool own_pairs : {false, true}) {
    FormValues target;
    if (own_pairs) target.Add("own", std::string(2000, 'o'));
    FormValues source;
    for (const auto& [name, value] : pairs) source.Add(name, value);
    target.Append(std::move(source));
    EXPECT_TRUE(source.empty());
    auto want = pairs;
    if (own_pairs) want.insert(want.begin(), {"own", std::string(2000, 'o')});
    EXPECT_EQ(Copied(target), want) << own_pairs;
    EXPECT_EQ(target.size(), want.size());
    EXPECT_EQ(target.First(pairs[2999].first), pairs[2999].second);
  }
  all.clear();
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(all.begin(), all.end());

  // A small form cleared keeps its storage for the next pairs, and none of its own pairs.
  FormValues reused;
  reused.Add("old", "1");
  reused.clear();
  EXPECT_EQ(reused.begin(), reused.end());
  EXPECT_EQ(reused.First("old"), "");
  reused.Add("new", "2");
  EXPECT_EQ(Copied(reused), (std::vector<std::pair<std::string, std::string>>{{"new", "2"}}));
}

}  // namespace
}  // namespace pergola::web
