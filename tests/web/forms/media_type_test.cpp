/*
 * Tests ParseMediaType and FormMediaType. Dump flattens a parse into the lower-cased type followed
 * by "[name=value]" pairs in order, or "error" when the parse fails, so each case is one string
 * comparison. The cases cover quoting, escapes, RFC 2231 extended values with charsets, and
 * numbered continuations. They also cover the malformed inputs that must fail.
 */
#include "web/forms/media_type.hpp"

#include <string>

#include <gtest/gtest.h>

namespace pergola::web {
namespace {

std::string Dump(std::string_view text) {
  auto media = ParseMediaType(text);
  if (!media.ok()) return "error";
  std::string out = media->type;
  for (const auto& [name, value] : media->params) out += " [" + name + "=" + value + "]";
  return out;
}

struct Case {
  const char* label;
  std::string text;
  std::string want;
};

// Each Case is run as its own test, named by its label.
class ParseMediaTypeTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParseMediaTypeTest, Parses) {
  EXPECT_EQ(Dump(GetParam().text), GetParam().want);
}

// For continuations, t*0, t*1 and t*2 are joined by index whatever their order, so "a", "b c" and
// a decoded "A" give "ab cA". A missing index ends the join, and a Latin-1 %E9 comes back as the
// UTF-8 bytes C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMediaTypeTest,
    ::testing::Values(
        Case{"TypeLowerCased", " Multipart/Form-Data ", "multipart/form-data"},
        Case{"TokenAndQuoted", "form-data; Name=\"a b\";filename=x.txt",
             "form-data [name=a b] [filename=x.txt]"},
        Case{"BlanksAroundEqualsAndTrailingSemicolon", "a/b ; x = 1 ;", "a/b [x=1]"},
        Case{"EscapedQuoteKeptBackslash", "a; q=\"say \\\"hi\\\" C:\\dir\"",
             "a [q=say \"hi\" C:\\dir]"},
        Case{"EmptyQuotedValue", "a; filename=\"\"", "a [filename=]"},
        Case{"ExtendedUtf8", "a; name*=UTF-8''%E2%82%AC%20x", "a [name=\xE2\x82\xAC x]"},
        Case{"ExtendedLatin1", "a; name*=iso-8859-1'en'%E9", "a [name=\xC3\xA9]"},
        Case{"ExtendedReplacesPlain", "a; name=plain; name*=''ext", "a [name=ext]"},
        Case{"ExtendedUnknownCharsetLeftOut", "a; name*=koi8-r''%E9; x=1", "a [x=1]"},
        Case{"Continuations", "a; t*1=\"b c\"; t*0=a; t*2*=%41", "a [t=ab cA]"},
        Case{"EncodedContinuationsCharsetFirst", "a; t*0*=utf-8''%C3; t*1*=%A9", "a [t=\xC3\xA9]"},
        Case{"ContinuationsStopAtGap", "a; t*0=x; t*2=z", "a [t=x]"},
        Case{"LeadingZeroIndexIsPlainName", "a; t*01=x", "a [t*01=x]"},
        Case{"DuplicateIgnoringCase", "a; x=1; X=2", "error"}, Case{"NoValue", "a; x=", "error"},
        Case{"NoEquals", "a; x", "error"}, Case{"UnclosedQuote", "a; x=\"abc", "error"},
        Case{"GarbageAfterValue", "a; x=1 y=2", "error"}, Case{"EmptyType", "; x=1", "error"},
        Case{"EmptySubtype", "multipart/", "error"},
        Case{"BadPercentInExtended", "a; x*=utf-8''%G1", "error"},
        Case{"ExtendedWithoutCharsetQuotes", "a; x*=abc", "error"}),
    [](const auto& info) { return info.param.label; });

// FormMediaType keeps only the lower-cased type before the first semicolon. A blank field stands
// for application/octet-stream, and a parameter named twice, ignoring case, yields an empty
// string.
TEST(FormMediaTypeTest, TakesTypeBeforeFirstSemicolon) {
  struct Row {
    std::string field;
    std::string want;
  };
  const Row rows[] = {
      {"", "application/octet-stream"},
      {"  ", "application/octet-stream"},
      {" Application/X-WWW-Form-Urlencoded ; charset=utf-8", "application/x-www-form-urlencoded"},
      // Parameters change nothing, even malformed ones...
      {"application/x-www-form-urlencoded; charset", "application/x-www-form-urlencoded"},
      {"text/plain", "text/plain"},
      // ...except one named twice.
      {"application/x-www-form-urlencoded; a=1; A=2", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(FormMediaType(row.field), row.want) << row.field;
}

}  // namespace
}  // namespace pergola::web
