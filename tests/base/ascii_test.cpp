/*
 * Checks the ASCII string helpers against fixed inputs: integer parsing limits, splitting, case
 * folding and the two kinds of trimming.
 */
#include "base/ascii.hpp"

#include <gtest/gtest.h>

namespace pergola::base {
namespace {

// Both int64 limits parse, and one past the maximum fails. A lone sign, a double sign, hex, inner
// or leading spaces and trailing letters are all rejected.
TEST(ParseInt64Test, AcceptsOnlyPlainDecimalWithinRange) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {"0", 0},
      {"9090", 9090},
      {"+12", 12},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"0x1F", std::nullopt},
      {"80 80", std::nullopt},
      {" 80", std::nullopt},
      {"80a", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt64(c.text), c.want) << '"' << c.text << '"';
  }
}

TEST(SplitTest, KeepsEmptyPieces) {
  EXPECT_EQ(Split("a;;b", ';'), (std::vector<std::string_view>{"a", "", "b"}));
  // An empty input still yields one empty piece, and a trailing separator yields a trailing empty
  // piece.
  EXPECT_EQ(Split("", ';'), (std::vector<std::string_view>{""}));
  EXPECT_EQ(Split("get:Get;", ';'), (std::vector<std::string_view>{"get:Get", ""}));
}

TEST(AsciiTest, FoldsOnlyAsciiLetters) {
  // The UTF-8 bytes of É are left as they are; only A–Z are folded.
  EXPECT_EQ(ToLower("GetUser\xC3\x89"), "getuser\xC3\x89");
  EXPECT_TRUE(EqualsIgnoreCase("Content-Type", "content-TYPE"));
  EXPECT_FALSE(EqualsIgnoreCase("Content-Type", "Content-Typ"));
  EXPECT_EQ(Trim(" \t\r\nvalue \r"), "value");
  EXPECT_TRUE(EndsWithIgnoreCase("static/Site.CSS", ".css"));
  // A text shorter than the suffix never matches.
  EXPECT_FALSE(EndsWithIgnoreCase("css", ".css"));
}

TEST(AsciiTest, BlanksAreOnlySpaceAndTab) {
  // A line end or form feed next to a header value is no padding: it stays for the caller.
  EXPECT_EQ(TrimBlanks(" \t value \t "), "value");
  // Unlike Trim, TrimBlanks leaves CR and LF in place.
  EXPECT_EQ(TrimBlanks("\r value\n"), "\r value\n");
  EXPECT_EQ(TrimBlanks(" \t"), "");
  EXPECT_FALSE(IsBlank('\f'));
}

}  // namespace
}  // namespace pergola::base
