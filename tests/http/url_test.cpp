/*
 * Checks the URL helpers: percent decoding, both as a new string and into a reused one, escaping
 * of control bytes, lexical path cleaning and its matching cleanliness test, splitting a request
 * target into its form, authority, path and query, and checking a host with an optional port.
 * Every test is a table of inputs with expected results, looped over with the input streamed into
 * each failure message.
 */
#include "http/url.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

// A '%' must be followed by two hex digits of either case, or decoding fails as a whole; '+' turns
// into a blank only when plus_is_space is set, while "%2B" always gives '+'.
TEST(UrlTest, PercentDecode) {
  struct Case {
    std::string text;
    bool plus_is_space;
    std::optional<std::string> decoded;
  };
  // The "%00%ff" row shows that decoded bytes may be zero or above 0x7F and are kept as they are,
  // which is why the expected value is built with an explicit length of 2.
  const std::vector<Case> cases = {
      {"", false, ""},
      {"/a%2Fb", false, "/a/b"},
      {"%41%62%7e%7E", false, "Ab~~"},
      {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"},
      {"%00%ff", false, std::string("\0\xff", 2)},
      {"%", false, std::nullopt},
      {"%4", false, std::nullopt},
      {"ab%4", false, std::nullopt},
      {"%zz", false, std::nullopt},
      {"%4g", false, std::nullopt},
  };
  for (const Case& c : cases) {
    // Copying into an exactly sized vector keeps the view from reaching a terminating null, so
    // "ab%4" has nothing readable after its final '4'.
    std::vector<char> buffer(c.text.begin(), c.text.end());  // exactly sized
    std::string_view text(buffer.data(), buffer.size());
    EXPECT_EQ(PercentDecode(text, c.plus_is_space), c.decoded) << c.text;
    // Starting from a non-empty string checks that PercentDecodeInto replaces what it holds rather
    // than appending; after a failure only the false result is checked, not the string's contents.
    std::string reused = "left from before";
    EXPECT_EQ(PercentDecodeInto(text, c.plus_is_space, reused), c.decoded.has_value()) << c.text;
    if (c.decoded) {
      EXPECT_EQ(reused, *c.decoded) << c.text;
    }
  }
}

TEST(UrlTest, EscapeControlBytesKeepsEverythingElse) {
  // The explicit length 9 keeps the final zero byte, which a plain C-string would drop; each byte
  // below 0x20, and 0x7F, becomes '%' with two uppercase hex digits.
  EXPECT_EQ(EscapeControlBytes(std::string("/a\r\nb\t\x1f\x7f\0", 9)), "/a%0D%0Ab%09%1F%7F%00");
  // Bytes above 0x7F, blanks, '+' and an existing "%41" all pass unchanged, so output that is
  // escaped already is not escaped a second time.
  EXPECT_EQ(EscapeControlBytes("/\xc3\xa9 %41+"), "/\xc3\xa9 %41+");
}

// Rules pinned here: an empty path cleans to "."; a rooted path cannot climb above "/"; a relative
// path keeps each ".." it cannot cancel, so "../a/../../b" gives "../../b"; a trailing slash goes
// except for the root; and names that only start with dots, such as "..b", are kept.
TEST(UrlTest, CleanPath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/static/css/site.css", "/static/css/site.css"},
      {"//static//css/./site.css", "/static/css/site.css"},
      {"/static/img/../css/site.css", "/static/css/site.css"},
      {"/static/../secret.txt", "/secret.txt"},
      {"/static/", "/static"},
      {"/..", "/"},
      {"/../../x/..", "/"},
      {"/a/b/../../..", "/"},
      {"/a/./b/.", "/a/b"},
      {"/a/..b/.c", "/a/..b/.c"},
      {".", "."},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a/../../b", "../../b"},
      {"a//b/", "a/b"},
  };
  for (const auto& [path, cleaned] : cases) {
    EXPECT_EQ(CleanPath(path), cleaned) << path;
    // A path taken as clean is its own cleaned form.
    if (IsCleanPath(path)) {
      EXPECT_EQ(cleaned, path) << path;
    }
  }
  // These four must also be taken as clean, so the check inside the loop above is not passed just
  // by IsCleanPath rejecting everything.
  for (std::string_view path : {"/", "/static/css/site.css", "/a/..b/.c", "a/b"}) {
    EXPECT_TRUE(IsCleanPath(path)) << path;
  }
}

// The query begins at the first '?' and keeps any later one; a scheme may use any case and contain
// '+'; an absolute target with no path gives an empty path; and an origin-form target is accepted
// even for CONNECT.
TEST(UrlTest, SplitRequestTarget) {
  struct Case {
    std::string target;
    bool is_connect;
    TargetForm form;
    std::string authority, path, query;
  };
  const std::vector<Case> cases = {
      {"/a/b?c=d?e", false, TargetForm::kOrigin, "", "/a/b", "c=d?e"},
      {"/?", false, TargetForm::kOrigin, "", "/", ""},
      {"/x", true, TargetForm::kOrigin, "", "/x", ""},
      {"*", false, TargetForm::kAsterisk, "", "*", ""},
      {"http://h:80/p?q", false, TargetForm::kAbsolute, "h:80", "/p", "q"},
      {"HTTPS://[::1]", false, TargetForm::kAbsolute, "[::1]", "", ""},
      {"svn+ssh://h?q", false, TargetForm::kAbsolute, "h", "", "q"},
      {"example.com:443", true, TargetForm::kAuthority, "example.com:443", "", ""},
      {"[2001:db8::1]:443", true, TargetForm::kAuthority, "[2001:db8::1]:443", "", ""},
  };
  for (const Case& c : cases) {
    std::optional<TargetParts> parts = SplitRequestTarget(c.target, c.is_connect);
    ASSERT_TRUE(parts.has_value()) << c.target;
    EXPECT_EQ(parts->form, c.form) << c.target;
    EXPECT_EQ(parts->authority, c.authority) << c.target;
    EXPECT_EQ(parts->path, c.path) << c.target;
    EXPECT_EQ(parts->query, c.query) << c.target;
  }
  // Refused targets include an authority without CONNECT, a CONNECT target with no port or an
  // empty port, an absolute target under CONNECT, a scheme starting with a digit, an empty host,
  // and a blank or tab anywhere.
  const std::vector<std::pair<std::string, bool>> refused = {
      {"", false},
      {"a/b", false},
      {"**", false},
      {"http:/h/", false},
      {"1http://h/", false},
      {"://h/", false},
      {"http:///", false},
      {"http://a b/", false},
      {"/a\tb", false},
      {"example.com:443", false},
      {"example.com", true},
      {"example.com:", true},
      {"http://h/", true},
  };
  for (const auto& [target, is_connect] : refused) {
    EXPECT_FALSE(SplitRequestTarget(target, is_connect).has_value()) << target;
  }
}

// An empty text and a trailing ':' with no port both count as valid, but a port with no host, a
// port that is not all digits, or a second ':' does not; bracketed hosts must be closed, non-empty
// and hex with colons; a percent escape needs two hex digits; and raw bytes above 0x7F are
// refused.
TEST(UrlTest, IsValidHostPort) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"example.com", true},
      {"EXAMPLE.com:8080", true},
      {"127.0.0.1:80", true},
      {"[::1]", true},
      {"[2001:db8::ffff:192.0.2.1]:443", true},
      {"a_b-c~d!$&'()*+,;=", true},
      {"caf%C3%A9", true},
      {"example.com:", true},
      {":80", false},
      {"a b", false},
      {"a/b", false},
      {"a@b", false},
      {"a:b", false},
      {"a:1:2", false},
      {"[::1", false},
      {"[]", false},
      {"[::1]x", false},
      {"[g::1]", false},
      {"a%4", false},
      {"a%zz", false},
      {"\xC3\xA9", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidHostPort(text), valid) << text;
}

}  // namespace
}  // namespace pergola::http
