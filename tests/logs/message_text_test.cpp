/*
 * Checks how message text is made from a format and its arguments, how error values are kept out
 * of formatting, and how Quote escapes bytes. As the expected strings show, a text with no
 * arguments is kept as it is; a text with no '%', or with "%%", gets one blank and one
 * default-form argument per argument; any other text is formatted, with marks for missing, extra
 * and unknown verbs.
 */
#include "logs/message_text.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::logs {
namespace {

// Namespace-scope values used as a list, a text and an exception argument in the case table.
const std::vector<std::string> kList = {"a", "b c"};
const std::string kText = "y";
const std::runtime_error kFailure("listen tcp :8080: address already in use");

struct FormatCase {
  std::string name;
  std::string text;
  std::vector<Arg> args;
  std::string expected;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.text; }
};

class FormatMessageTest : public ::testing::TestWithParam<FormatCase> {};

// "DoublePercentAppendsAndStillFormats" shows both rules at once: "100%% of" with 5 gets the
// argument added after a blank and its "%%" turned into one '%', giving "100% of 5".
TEST_P(FormatMessageTest, MakesTheMessageText) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatMessage(c.text, c.args), c.expected);
}

// A label ending in a blank, such as "ListenAndServe: ", gets a second blank before the appended
// failure; 'A' prints as its number 65; and a '%' at the end gives a NOVERB mark before the EXTRA
// mark for the unused argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatMessageTest,
    ::testing::ValuesIn(std::vector<FormatCase>{
        {"NoArgumentsKeepPercent", "100% done", {}, "100% done"},
        {"NoArgumentsKeepDoublePercent", "a %% b", {}, "a %% b"},
        {"PercentMakesAFormat", "%d items", {3}, "3 items"},
        {"NoPercentAppendsEachArgument", "count", {3, 4}, "count 3 4"},
        {"DoublePercentAppendsAndStillFormats", "100%% of", {5}, "100% of 5"},
        {"FailureAfterLabelGetsTwoBlanks",
         "ListenAndServe: ",
         {kFailure},
         "ListenAndServe:  listen tcp :8080: address already in use"},
        {"TextVerbs", "%s|%v|%d", {"x", kText, std::string_view("z")}, "x|y|z"},
        {"QuotedText", "got %q", {"say \"hi\""}, "got \"say \\\"hi\\\"\""},
        {"DefaultForms", "%v %v %v %v", {true, 1.5, -7, 'A'}, "true 1.5 -7 65"},
        {"IntegerLimits",
         "%d %d",
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
         "-9223372036854775808 18446744073709551615"},
        {"List", "%v", {kList}, "[a b c]"},
        {"QuotedList", "%q", {kList}, "[\"a\" \"b c\"]"},
        {"QuotedNumber", "%q", {42}, "\"42\""},
        {"MissingArgument", "%d and %s", {1}, "1 and %!s(MISSING)"},
        {"ExtraArguments", "%d", {1, 2, "x"}, "1%!(EXTRA 2, x)"},
        {"PercentAtTheEnd", "50%", {1}, "50%!(NOVERB)%!(EXTRA 1)"},
        {"UnknownVerb", "%x", {255}, "%!x(255)"},
    }),
    [](const auto& info) { return info.param.name; });

// An exception's text is not read as a format even when it holds '%', a failed status gets its
// arguments appended after a blank, and only plain text such as "%d left" is formatted.
TEST(MessageTextTest, ErrorValueIsNeverAFormat) {
  const std::runtime_error error("50% off");
  EXPECT_EQ(MessageText(Message(error), {}), "50% off");
  const Arg args[] = {7};
  EXPECT_EQ(MessageText(Message(base::Status::Error("boom")), args), "boom 7");
  EXPECT_EQ(MessageText(Message("%d left"), args), "7 left");
}

struct QuoteCase {
  std::string name;
  std::string text;
  std::string expected;
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }
};

class QuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTest, EscapesWhatIsNotPrintable) {
  EXPECT_EQ(Quote(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuoteTest,
                         ::testing::ValuesIn(std::vector<QuoteCase>{
                             {"Empty", "", "\"\""},
                             {"Plain", "level 3", "\"level 3\""},
                             {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                             {"LetterEscapes", "\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
                             {"OtherControlBytes", std::string("\x01\x1f\x7f") + '\0',
                              "\"\\x01\\x1f\\x7f\\x00\""},
                             {"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                              "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
                             {"C1Control", "\xc2\x85", "\"\\u0085\""},
                             {"InvalidBytes", "\xff\xc3", "\"\\xff\\xc3\""},
                             {"TruncatedSequence", "\xe2\x82x", "\"\\xe2\\x82x\""},
                             {"Overlong", "\xc0\xaf", "\"\\xc0\\xaf\""},
                             {"Surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
                         }),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pergola::logs
