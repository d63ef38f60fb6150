/*
 * Tests ParseUrlEncoded and the incremental UrlEncodedParser against the same expected output. The
 * table fixes splitting on & and ;, skipping empty pieces, + as a blank, escapes in either letter
 * case and raw bytes kept as they are; a bad escape drops only its own pair but marks the whole
 * text malformed. The split test feeds one text cut at every position, and then byte by byte, and
 * expects the same values and flag each time.
 */
#include "web/forms/urlencoded.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::web {
namespace {

// Flattens values as "name=value" lines in text order, then the malformed flag.
std::string Dump(const FormValues& values, bool clean) {
  std::string out;
  for (const auto& [name, value] : values) {
    out += "[" + std::string(name) + "]=[" + std::string(value) + "]\n";
  }
  return out + (clean ? "clean" : "malformed");
}

// ParseUrlEncoded's return value is the clean flag, so the dump ends in clean or malformed.
std::string ParseWhole(std::string_view text) {
  FormValues values;
  bool clean = ParseUrlEncoded(text, values);
  return Dump(values, clean);
}

struct Case {
  const char* label;
  std::string text;
  std::string want;
};

class UrlEncodedTest : public ::testing::TestWithParam<Case> {};

TEST_P(UrlEncodedTest, Parses) {
  EXPECT_EQ(ParseWhole(GetParam().text), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlEncodedTest,
    ::testing::Values(
        Case{"Empty", "", "clean"},
        Case{"AmpersandAndSemicolon", "a=1&b=2;c=3", "[a]=[1]\n[b]=[2]\n[c]=[3]\nclean"},
        Case{"EmptyPiecesSkipped", "&&;a=1&;&", "[a]=[1]\nclean"},
        Case{"NoEqualsIsEmptyValue", "a&b=", "[a]=[]\n[b]=[]\nclean"},
        Case{"EmptyName", "=x", "[]=[x]\nclean"},
        Case{"SplitAtFirstEquals", "a=b=c", "[a]=[b=c]\nclean"},
        Case{"PlusIsBlank", "a+b=c+d", "[a b]=[c d]\nclean"},
        Case{"EscapesEitherCase", "d%61ta=%7e%7E%2B", "[data]=[~~+]\nclean"},
        Case{"ValuesInTextOrder", "a=2&a=1&a=3", "[a]=[2]\n[a]=[1]\n[a]=[3]\nclean"},
        Case{"BytesNotUtf8AndLineEnds", "a=%FF%00%0D%0A\r\n",
             "[a]=[\xFF" + std::string(1, '\0') + "\r\n\r\n]\nclean"},
        Case{"NamesKeepCase", "Data=X&data=y", "[Data]=[X]\n[data]=[y]\nclean"},
        Case{"BadEscapeDropsOnlyItsPiece", "data=%zz&data=B", "[data]=[B]\nmalformed"},
        Case{"ShortEscapeBeforeSeparator", "a=%4&b=1;c=%", "[b]=[1]\nmalformed"},
        Case{"BadEscapeInName", "a%g=1&b=2", "[b]=[2]\nmalformed"},
        Case{"PercentPercent", "a=%%41", "malformed"}),
    [](const auto& info) { return info.param.label; });

// The same values whether the text comes whole, cut in two anywhere (the second part fed or
// handed to Finish), or byte by byte.
TEST(UrlEncodedParserTest, SplitAnywhereGivesSameValues) {
  // Holds a short escape, a bad one, a name with a short escape and a lone %, and each of these
  // pairs is dropped; +=%2b gives a blank name with the value +.
  const std::string text = "a=1&b=%41%4a;c+d=e+f&&bad=%4&x=%zz;=v&n%3=1&%=&=&+=%2b&last=%7E";
  const std::string want = ParseWhole(text);
  EXPECT_EQ(want, "[a]=[1]\n[b]=[AJ]\n[c d]=[e f]\n[]=[v]\n[]=[]\n[ ]=[+]\n[last]=[~]\nmalformed");
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (bool tail_to_finish : {false, true}) {
      FormValues values;
      UrlEncodedParser parser(values);
      parser.Feed(std::string_view(text).substr(0, cut));
      if (tail_to_finish) {
        // Finish also takes a last chunk, which must join any piece held back at the cut.
        parser.Finish(std::string_view(text).substr(cut));
      } else {
        parser.Feed(std::string_view(text).substr(cut));
        parser.Finish();
      }
      EXPECT_EQ(Dump(values, !parser.saw_malformed()), want) << "cut at " << cut;
    }
  }
  FormValues values;
  UrlEncodedParser parser(values);
  for (char c : text) parser.Feed(std::string_view(&c, 1));
  parser.Finish();
  EXPECT_EQ(Dump(values, !parser.saw_malformed()), want);
}

}  // namespace
}  // namespace pergola::web
