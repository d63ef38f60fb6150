/*
 * Tests ConfigStore parsing and lookup. MustParse parses a text as conf/app.conf with an optional
 * environment lookup. Parameterised suites check which "section::key" names end up stored, how a
 * value that is wholly a ${VAR||default} reference expands, and which lines stop the parse with a
 * fixed message. The lookup tests set a run mode on one store and check that Int, Text, Bool and
 * List try that mode's section before the top keys, and fall back to the given default on a bad
 * value.
 */
#include "web/config/config_store.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pergola::web {
namespace {

using ::testing::ElementsAre;

// The map is moved into the lambda so the lookup owns it. std::less<> lets find take the
// string_view directly.
EnvLookup FakeEnvironment(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

ConfigStore MustParse(std::string_view text, const EnvLookup& getenv = {}) {
  base::Result<ConfigStore> store = ConfigStore::Parse(text, "conf/app.conf", getenv);
  EXPECT_TRUE(store.ok()) << store.message();
  // On failure this records a test failure and returns an empty store, so the remaining checks
  // still run.
  return store.ok() ? std::move(store).value() : ConfigStore();
}

struct ParseCase {
  std::string name;
  std::string text;
  // Looked-up names and the values they must give; std::nullopt: not stored.
  std::vector<std::pair<std::string, std::optional<std::string>>> expected;
  // Printing the name makes a failing parameter easy to identify in the test output.
  friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConfigParseTest, StoresWhatTheLinesSay) {
  ConfigStore store = MustParse(GetParam().text);
  for (const auto& [name, value] : GetParam().expected) {
    // Converting to optional<string> lets a missing key compare equal to std::nullopt in the
    // expected list.
    std::optional<std::string_view> found = store.Find(name);
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, value) << name;
  }
}

// Rules these cases pin down: only a leading byte order mark is skipped, and a later one stays
// part of the key. Unicode blanks and a carriage return are trimmed. A comment must fill its whole
// line. Headers are lower-cased but not trimmed, and [Default] adds to the top keys. Repeating a
// header continues its section. When a value starts with a quote, quotes are trimmed from both
// ends.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigParseTest,
    ::testing::ValuesIn(std::vector<ParseCase>{
        {"ByteOrderMarkSkipped",
         "\xEF\xBB\xBF"
         "AppName = x\n",
         {{"appname", "x"}}},
        {"LaterByteOrderMarkKept",
         "a = 1\n\xEF\xBB\xBF"
         "b = 2",
         {{"\xEF\xBB\xBF"
           "b",
           "2"}}},
        {"TrimsBlanksAndCarriageReturns",
         "  Key =  value \r\n\t\xC2\xA0other=1\xE3\x80\x80",
         {{"key", "value"}, {"other", "1"}}},
        {"CommentsFillTheirLine",
         "# a = 1\n; b = 2\n  # c = 3\nk = v # kept ; too",
         {{"a", std::nullopt}, {"b", std::nullopt}, {"c", std::nullopt}, {"k", "v # kept ; too"}}},
        {"ValueMayHoldEqualsSigns", "dsn = user=a;pass=b", {{"dsn", "user=a;pass=b"}}},
        {"EmptyKeyAndValue", "= x\nempty =", {{"", "x"}, {"empty", ""}}},
        {"SectionsLowerCasedNotTrimmed",
         "[DEV]\nPort=1\n[ dev ]\nx=2",
         {{"dev::port", "1"}, {" dev ::x", "2"}, {"dev::x", std::nullopt}}},
        {"DefaultHeaderJoinsTopKeys",
         "a=1\n[dev]\nb=2\n[Default]\nc=3",
         {{"a", "1"}, {"c", "3"}, {"default::c", "3"}, {"b", std::nullopt}}},
        {"RepeatedHeaderContinuesAndLaterKeyWins",
         "[a]\nk=1\nj=1\n[b]\nk=2\n[a]\nk=3",
         {{"a::k", "3"}, {"a::j", "1"}, {"b::k", "2"}}},
        {"HeaderWithCommentAndEqualsIsAKeyLine", "[dev] ; a = b", {{"[dev] ; a", "b"}}},
        {"QuotesAtBothEndsRemoved",
         "a = \"  spaced  \"\nb = \"\"x\"\"\nc = \"in\"side",
         {{"a", "  spaced  "}, {"b", "x"}, {"c", "in\"side"}}},
        {"ValueThatOnlyEndsInAQuoteKeepsIt",
         "d = ends\"\ne = a\"b\"",
         {{"d", "ends\""}, {"e", "a\"b\""}}},
        {"LastLineWithoutLineEnd", "a = 1\nb = 2", {{"b", "2"}}},
    }),
    [](const auto& info) { return info.param.name; });

struct ExpandCase {
  std::string name;
  std::string value;
  std::string expected;
  friend void PrintTo(const ExpandCase& c, std::ostream* os) { *os << c.value; }
};

class ConfigExpandTest : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ConfigExpandTest, ExpandsWholeValueReferences) {
  ConfigStore store =
      MustParse("k = " + GetParam().value, FakeEnvironment({{"HOST", "db.local"}, {"EMPTY", ""}}));
  EXPECT_EQ(store.Find("k"), GetParam().expected);
}

// A reference expands only when it is the whole value. An unset or empty variable takes the text
// after "||", up to the final "}", which may itself contain braces. Without a default it becomes
// empty, "${}" also becomes empty, and a reference missing its closing brace stays as written.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigExpandTest,
                         ::testing::ValuesIn(std::vector<ExpandCase>{
                             {"Variable", "${HOST}", "db.local"},
                             {"VariableOverDefault", "${HOST||other}", "db.local"},
                             {"UnsetTakesDefault", "${NOPE||fallback}", "fallback"},
                             {"EmptyTakesDefault", "${EMPTY||fallback}", "fallback"},
                             {"UnsetWithoutDefault", "${NOPE}", ""},
                             {"DefaultMayHoldBraces", "${NOPE||a}b}", "a}b"},
                             {"QuotedReference", "\"${HOST}\"", "db.local"},
                             {"TextBeforeStaysAsWritten", "x${HOST}", "x${HOST}"},
                             {"TextAfterStaysAsWritten", "${HOST}x", "${HOST}x"},
                             {"TooShort", "${}", ""},
                             {"NoClosingBrace", "${HOST", "${HOST"},
                         }),
                         [](const auto& info) { return info.param.name; });

struct BadLineCase {
  std::string name;
  std::string text;
  std::string error;
  friend void PrintTo(const BadLineCase& c, std::ostream* os) { *os << c.text; }
};

class ConfigBadLineTest : public ::testing::TestWithParam<BadLineCase> {};

// The message quotes the line with blanks and the carriage return trimmed. Parsing stops at that
// line, so "never = read" is never reached.
TEST_P(ConfigBadLineTest, StopsWithTheTrimmedLine) {
  base::Result<ConfigStore> store = ConfigStore::Parse(GetParam().text, "conf/app.conf", {});
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.message(), GetParam().error);
}

// A header followed by a comment is not a header, and "include" (in any case) needs exactly one
// name after a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigBadLineTest,
    ::testing::ValuesIn(std::vector<BadLineCase>{
        {"BlankInsteadOfEquals", "ok = 1\n  HTTPPort 8080 \r\nnever = read",
         "read the content error: \"HTTPPort 8080\", should key = val"},
        {"HeaderWithComment", "[dev] # the dev section",
         "read the content error: \"[dev] # the dev section\", should key = val"},
        {"OpenBracketOnly", "[", "read the content error: \"[\", should key = val"},
        {"IncludeWithoutName", "include", "read the content error: \"include\", should key = val"},
        {"IncludeWithTwoNames", "Include a.conf b.conf",
         "read the content error: \"Include a.conf b.conf\", should key = val"},
        {"IncludeGlued", "includeextra.conf",
         "read the content error: \"includeextra.conf\", should key = val"},
    }),
    [](const auto& info) { return info.param.name; });

// One store, looked up in several run modes.
constexpr std::string_view kLookupFixture = R"(appname = top
port = 9090
badport = 0x1F
gap = 1 2
huge = 9223372036854775808
least = -9223372036854775808
flag = off
word = maybe
list = a;;b ;
[dev]
appname =
port = 7070
badport = 12z
flag = yes
word = Yes
[prod]
port = +5
)";

TEST(ConfigLookupTest, RunModeSectionThenDefault) {
  ConfigStore store = MustParse(kLookupFixture);
  struct Row {
    std::string run_mode;
    std::string key;
    std::int64_t expected;
  };
  for (const Row& row : std::vector<Row>{{"dev", "PORT", 7070},
                                         {"DEV", "Port", 7070},
                                         {"prod", "port", 5},
                                         {"test", "port", 9090},
                                         {"dev", "badport", 8080},
                                         {"dev", "gap", 8080},
                                         {"dev", "huge", 8080},
                                         {"dev", "least", INT64_MIN},
                                         {"dev", "missing", 8080}}) {
    // The run mode is matched in any case ("DEV" finds [dev]). "test" has no section, so the top
    // value applies. Values that are not plain decimal, or that overflow int64, give the default
    // 8080, while "+5" and INT64_MIN parse.
    store.set_run_mode(row.run_mode);
    EXPECT_EQ(store.Int(row.key, 8080), row.expected) << row.run_mode << " " << row.key;
  }
  store.set_run_mode("dev");
  EXPECT_EQ(store.Text("AppName", "webapp"), "top");  // empty in [dev] does not hide it
  EXPECT_EQ(store.Text("nothing", "webapp"), "webapp");
  EXPECT_TRUE(store.Bool("flag", false));
  // "Yes" in [dev] is a listed true word.
  EXPECT_TRUE(store.Bool("word", false));
  store.set_run_mode("prod");
  EXPECT_FALSE(store.Bool("flag", true));
  EXPECT_TRUE(store.Bool("word", true));  // "maybe" is no word: the default holds
  // List splits at ';', keeping empty and untrimmed parts: "a;;b ;" gives a, "", "b ", "".
  EXPECT_THAT(store.List("list"), ElementsAre("a", "", "b ", ""));
  EXPECT_THAT(store.List("nothing", {"GET"}), ElementsAre("GET"));
  // Find takes the full "section::key" name in any case; an unknown section gives std::nullopt.
  EXPECT_EQ(store.Find("DEV::PORT"), "7070");
  EXPECT_EQ(store.Find("nosuch::port"), std::nullopt);
}

// Only these exact spellings count: mixed case such as "tRUE", surrounding blanks and other words
// are neither true nor false.
TEST(ConfigLookupTest, OnlyTheListedBooleanWords) {
  for (std::string_view word :
       {"1", "t", "T", "true", "TRUE", "True", "YES", "yes", "Yes", "Y", "y", "ON", "on", "On"}) {
    EXPECT_TRUE(IsTrueWord(word) && !IsFalseWord(word)) << word;
  }
  for (std::string_view word : {"0", "f", "F", "false", "FALSE", "False", "NO", "no", "No", "N",
                                "n", "OFF", "off", "Off"}) {
    EXPECT_TRUE(IsFalseWord(word) && !IsTrueWord(word)) << word;
  }
  for (std::string_view word : {"", "tRUE", "yEs", "oN", "2", "enabled", " true"}) {
    EXPECT_FALSE(IsTrueWord(word) || IsFalseWord(word)) << word;
  }
}

TEST(ConfigTextTest, UnicodeWhiteSpace) {
  // Unicode blanks at both ends are trimmed, but a multi-byte sequence cut off at the end is kept
  // as text.
  EXPECT_EQ(TrimSpace("\xC2\xA0\t a b \xE2\x80\x83\xE3\x80\x80"), "a b");
  EXPECT_EQ(TrimSpace("x\xE2\x80"), "x\xE2\x80");  // a cut-off sequence is no space
  // SplitFields splits at ASCII and Unicode blanks alike, and drops empty fields.
  EXPECT_THAT(SplitFields("  a\xE2\x80\x83"
                          "b \n c  "),
              ElementsAre("a", "b", "c"));
  EXPECT_TRUE(SplitFields(" \xC2\x85 ").empty());
}

}  // namespace
}  // namespace pergola::web
