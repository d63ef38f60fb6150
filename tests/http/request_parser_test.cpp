/*
 * Tests RequestParser, which parses an HTTP/1.x request head into a Request. The Request holds the
 * method, target form, decoded path, raw query, version, host, body framing and canonical header
 * fields. Each Parse call gets all input seen so far from the start of the request, and returns a
 * status, the head's byte count and a refusal reason; that outcome stays until Reset. Tables of
 * good and bad inputs fix the parsed values, and each refusal reason with its 400 answer text. A
 * grind requires the same result at every split and byte by byte, and further tests cover the head
 * size limit, huge or numerous fields, and pipelining.
 */
#include "http/request_parser.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

using namespace std::string_literals;

// Parses `text` handed over in growing prefixes that end at `ends` and then at its full length.
// Every call sees a copy in a heap buffer of exactly the prefix's size, so a read past the bytes
// given is caught by the sanitizer build.
ParseOutcome ParseInPieces(RequestParser& parser, std::string_view text,
                           const std::vector<std::size_t>& ends) {
  ParseOutcome outcome;
  std::vector<std::size_t> all = ends;
  // Each call passes the prefix from the very first byte, not just the new bytes. The full length
  // always comes last, so an empty ends list parses once, whole.
  all.push_back(text.size());
  for (std::size_t end : all) {
    std::vector<char> buffer(text.begin(), text.begin() + end);
    outcome = parser.Parse(std::string_view(buffer.data(), buffer.size()));
  }
  return outcome;
}

ParseOutcome ParseWhole(RequestParser& parser, std::string_view text) {
  return ParseInPieces(parser, text, {});
}

// Joins each field's canonical name and values as |Name=v1=v2, in field order.
std::string DescribeHeaders(const Request& request) {
  std::string text;
  for (const HeaderMap::Field& field : request.headers.fields()) {
    text += "|" + field.name;
    for (const std::string& value : field.values) text += "=" + value;
  }
  return text;
}

// Everything the parser fills in, as one comparable text.
std::string Describe(const ParseOutcome& outcome, const Request& request) {
  // Status, consumed and reason always count, even for refusals and incomplete input; the enum
  // values are printed as numbers.
  std::string text = std::to_string(static_cast<int>(outcome.status)) + "|" +
                     std::to_string(outcome.consumed) + "|" +
                     std::to_string(static_cast<int>(outcome.reason));
  // Request fields count only once the head is done.
  if (outcome.status != ParseStatus::kDone) return text;
  text += "|" + request.method + "|" + request.target + "|" +
          std::to_string(static_cast<int>(request.target_form)) + "|" + request.path + "|" +
          request.raw_query + "|" + request.protocol + "|" + std::to_string(request.version.major) +
          "." + std::to_string(request.version.minor) + "|" + request.host + "|" +
          std::to_string(request.chunked) + "|" + std::to_string(request.content_length) +
          DescribeHeaders(request);
  return text;
}

// A request that must parse. The expected headers leave out Host, which the parser takes out of
// the field list and stores in host.
struct GoodCase {
  std::string name;
  std::string input;
  std::string method;
  TargetForm form;
  std::string path;
  std::string raw_query;
  std::string host;
  Version version;
  // Canonical name and values of each header field, joined as Describe() does.
  std::string headers;
  bool chunked = false;
  std::int64_t content_length = 0;
  std::size_t body_bytes = 0;  // bytes after the head in `input`
};

const std::vector<GoodCase>& GoodCases() {
  // In ContentLengthBodyNotConsumed the 5 bytes of hello stay after the head, and in
  // ChunkedLetterCaseIgnored the 5-byte last chunk does. LargestContentLength is the largest
  // signed 64-bit value; one more is refused among the bad cases. Absolute-form targets take host
  // from the authority, not the Host field, and AbsoluteFormWithoutPath leaves path empty.
  static const std::vector<GoodCase> cases = {
      {"OriginForm", "GET /hello?x=1&y=%41 HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n",
       "GET", TargetForm::kOrigin, "/hello", "x=1&y=%41", "example.com", {1, 1}, "|Accept=*/*"},
      {"BareLfLineEnds", "GET / HTTP/1.1\nHost: a\nX: 1\n\n", "GET", TargetForm::kOrigin, "/", "",
       "a", {1, 1}, "|X=1"},
      {"LeadingEmptyLinesSkipped", "\r\n\nGET / HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
       TargetForm::kOrigin, "/", "", "a", {1, 1}, ""},
      {"Http10NeedsNoHost", "GET /x HTTP/1.0\r\n\r\n", "GET", TargetForm::kOrigin, "/x", "", "",
       {1, 0}, ""},
      {"HigherMinorVersion", "GET / HTTP/1.2\r\nHost: a\r\n\r\n", "GET", TargetForm::kOrigin, "/",
       "", "a", {1, 2}, ""},
      {"PathDecodedPlusKept", "GET /a%2Fb+c%20d HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
       TargetForm::kOrigin, "/a/b+c d", "", "a", {1, 1}, ""},
      {"DotSegmentsKept", "GET /a/../b/./c HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
       TargetForm::kOrigin, "/a/../b/./c", "", "a", {1, 1}, ""},
      {"QueryNotDecoded", "GET /p?a=%zz?b HTTP/1.1\r\nHost: a\r\n\r\n", "GET",
       TargetForm::kOrigin, "/p", "a=%zz?b", "a", {1, 1}, ""},
      {"AbsoluteFormAuthorityIsHost",
       "GET http://Example.com:8080/p%41?q HTTP/1.1\r\nHost: other\r\n\r\n", "GET",
       TargetForm::kAbsolute, "/pA", "q", "Example.com:8080", {1, 1}, ""},
      {"AbsoluteFormWithoutPath", "GET http://h?q=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET",
       TargetForm::kAbsolute, "", "q=1", "h", {1, 1}, ""},
      {"AsteriskForm", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", "OPTIONS", TargetForm::kAsterisk,
       "*", "", "h", {1, 1}, ""},
      {"ConnectAuthorityNeedsNoHost", "CONNECT example:443 HTTP/1.1\r\n\r\n", "CONNECT",
       TargetForm::kAuthority, "", "", "", {1, 1}, ""},
      {"ConnectWithPathIsOriginForm", "CONNECT /x HTTP/1.1\r\nHost: h\r\n\r\n", "CONNECT",
       TargetForm::kOrigin, "/x", "", "h", {1, 1}, ""},
      {"AnyTokenIsAMethod", "get / HTTP/1.1\r\nHost: h\r\n\r\n", "get", TargetForm::kOrigin, "/",
       "", "h", {1, 1}, ""},
      {"FieldsCanonicalValuesInOrder",
       "GET / HTTP/1.1\r\nx-foo: 1\r\nhost: h\r\nX-FOO: 2\r\ncontent-type:text/plain\r\n\r\n",
       "GET", TargetForm::kOrigin, "/", "", "h", {1, 1}, "|X-Foo=1=2|Content-Type=text/plain"},
      {"ValueTrimmedInnerTabKept", "GET / HTTP/1.1\r\nHost: h\r\nX: \t a\tb \t\r\nY:\r\n\r\n",
       "GET", TargetForm::kOrigin, "/", "", "h", {1, 1}, "|X=a\tb|Y="},
      {"OctetsAbove7FAllowedInValue", "GET / HTTP/1.1\r\nHost: h\r\nX: caf\xC3\xA9\r\n\r\n",
       "GET", TargetForm::kOrigin, "/", "", "h", {1, 1}, "|X=caf\xC3\xA9"},
      {"EmptyHost", "GET / HTTP/1.1\r\nHost:\r\n\r\n", "GET", TargetForm::kOrigin, "/", "", "",
       {1, 1}, ""},
      {"Ipv6Host", "GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n", "GET", TargetForm::kOrigin, "/",
       "", "[::1]:8080", {1, 1}, ""},
      {"ContentLengthBodyNotConsumed",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello", "POST",
       TargetForm::kOrigin, "/", "", "h", {1, 1}, "|Content-Length=5", false, 5, 5},
      {"RepeatedEqualContentLengths",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 003, 3\r\n\r\nabc",
       "POST", TargetForm::kOrigin, "/", "", "h", {1, 1}, "|Content-Length=3=003, 3", false, 3,
       3},
      {"LargestContentLength",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775807\r\n\r\n", "POST",
       TargetForm::kOrigin, "/", "", "h", {1, 1}, "|Content-Length=9223372036854775807", false,
       9223372036854775807},
      {"ChunkedLetterCaseIgnored",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: ChunKed\r\n\r\n0\r\n\r\n", "POST",
       TargetForm::kOrigin, "/", "", "h", {1, 1}, "|Transfer-Encoding=ChunKed", true, 0, 5},
  };
  return cases;
}

class GoodRequestTest : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodRequestTest, ParsesIntoTypedRequest) {
  const GoodCase& c = GetParam();
  RequestParser parser;
  ParseOutcome outcome = ParseWhole(parser, c.input);
  ASSERT_EQ(outcome.status, ParseStatus::kDone) << static_cast<int>(outcome.reason);
  const Request& request = parser.request();
  // consumed ends at the head's last byte, leaving the body bytes to the caller.
  EXPECT_EQ(outcome.consumed, c.input.size() - c.body_bytes);
  EXPECT_EQ(request.method, c.method);
  EXPECT_EQ(request.target_form, c.form);
  EXPECT_EQ(request.path, c.path);
  EXPECT_EQ(request.raw_query, c.raw_query);
  EXPECT_EQ(request.host, c.host);
  EXPECT_EQ(request.version, c.version);
  EXPECT_EQ(DescribeHeaders(request), c.headers);
  EXPECT_EQ(request.chunked, c.chunked);
  EXPECT_EQ(request.content_length, c.content_length);
  // Host never stays among the fields; its value is in request.host.
  EXPECT_FALSE(request.headers.Has("Host"));
}

INSTANTIATE_TEST_SUITE_P(RequestParserTest, GoodRequestTest, testing::ValuesIn(GoodCases()),
                         [](const auto& info) { return info.param.name; });

// A request that must be refused. An empty answer_text expects AnswerText to return an empty
// string for that reason.
struct BadCase {
  std::string name;
  std::string input;
  BadRequestReason reason;
  std::string_view answer_text;  // what the 400 answer names after "400 Bad Request: "
};

const std::vector<BadCase>& BadCases() {
  using enum BadRequestReason;
  // The request line needs single blanks and nothing after the version. Only HTTP/1.x with a
  // one-digit minor version is taken. A blank at the start of a field line is refused as line
  // folding. Content-Length may repeat or list only equal unsigned decimal values within the
  // signed 64-bit range. Transfer-Encoding must be a single chunked field, with no Content-Length,
  // and not in HTTP/1.0. A bare CR is refused, with a reason that depends on where it sits.
  static const std::vector<BadCase> cases = {
      {"NoVersion", "GET /\r\n\r\n", kMalformedRequestLine, ""},
      {"NoTarget", "GET\r\n\r\n", kMalformedRequestLine, ""},
      {"LowerCaseProtocolName", "GET / http/1.1\r\nHost: h\r\n\r\n", kMalformedVersion, ""},
      {"TwoBlanksAfterMethod", "GET  / HTTP/1.1\r\nHost: h\r\n\r\n", kMalformedRequestLine, ""},
      {"BlankAfterVersion", "GET / HTTP/1.1 \r\nHost: h\r\n\r\n", kMalformedRequestLine, ""},
      {"BlankInsideTarget", "GET /a b HTTP/1.1\r\nHost: h\r\n\r\n", kMalformedRequestLine, ""},
      {"MethodNotAToken", "GE(T / HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidMethod, ""},
      {"TwoDigitMinorVersion", "GET / HTTP/1.10\r\nHost: h\r\n\r\n", kMalformedVersion, ""},
      {"VersionWithoutMinor", "GET / HTTP/1\r\nHost: h\r\n\r\n", kMalformedVersion, ""},
      {"Http2", "GET / HTTP/2.0\r\nHost: h\r\n\r\n", kUnsupportedVersion,
       "unsupported protocol version"},
      {"Http09", "GET / HTTP/0.9\r\n\r\n", kUnsupportedVersion, "unsupported protocol version"},
      {"RelativeTarget", "GET hello HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidTarget, ""},
      {"AbsoluteTargetWithoutHost", "GET http:///p HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidTarget,
       ""},
      {"AbsoluteTargetWithUserinfo", "GET http://u@h/ HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidTarget,
       ""},
      {"MalformedEscapeInPath", "GET /%zz HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidPathEscape, ""},
      {"TruncatedEscapeInPath", "GET /a%4 HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidPathEscape, ""},
      {"ControlByteInTarget", "GET /a\x01z HTTP/1.1\r\nHost: h\r\n\r\n", kInvalidTarget, ""},
      {"ConnectWithoutPort", "CONNECT example HTTP/1.1\r\n\r\n", kInvalidTarget, ""},
      {"BareCrInRequestLine", "GET / HTTP/1.1\rHost: h\r\n\r\n", kMalformedRequestLine, ""},
      {"BareCrAsEmptyLine", "GET / HTTP/1.1\r\nHost: h\r\n\r\r\n", kFieldWithoutColon, ""},
      {"BareCrInValue", "GET / HTTP/1.1\r\nHost: h\r\nX: a\rb\r\n\r\n", kInvalidHeaderValue,
       "invalid header value"},
      {"NulInValue", "GET / HTTP/1.1\r\nHost: h\r\nX: a\0b\r\n\r\n"s, kInvalidHeaderValue,
       "invalid header value"},
      {"DelInValue", "GET / HTTP/1.1\r\nHost: h\r\nX: a\x7F\r\n\r\n", kInvalidHeaderValue,
       "invalid header value"},
      {"ObsoleteLineFolding", "GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n",
       kObsoleteLineFolding, ""},
      {"BlankBeforeFirstField", "GET / HTTP/1.1\r\n Host: h\r\n\r\n", kObsoleteLineFolding, ""},
      {"BlankBeforeColon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", kInvalidHeaderName,
       "invalid header name"},
      {"EmptyFieldName", "GET / HTTP/1.1\r\nHost: h\r\n: v\r\n\r\n", kInvalidHeaderName,
       "invalid header name"},
      {"SeparatorInFieldName", "GET / HTTP/1.1\r\nHost: h\r\nA(b: v\r\n\r\n", kInvalidHeaderName,
       "invalid header name"},
      {"FieldWithoutColon", "GET / HTTP/1.1\r\nHost: h\r\nFoo\r\n\r\n", kFieldWithoutColon, ""},
      {"MissingHost", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", kMissingHost,
       "missing required Host header"},
      {"AbsoluteFormStillNeedsHost", "GET http://h/ HTTP/1.1\r\n\r\n", kMissingHost,
       "missing required Host header"},
      {"TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", kTooManyHosts,
       "too many Host headers"},
      {"HostWithBlank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", kMalformedHost,
       "malformed Host header"},
      {"HostWithPath", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", kMalformedHost,
       "malformed Host header"},
      {"HostWithLetterPort", "GET / HTTP/1.1\r\nHost: a:b\r\n\r\n", kMalformedHost,
       "malformed Host header"},
      {"HostUnclosedBracket", "GET / HTTP/1.1\r\nHost: [::1\r\n\r\n", kMalformedHost,
       "malformed Host header"},
      {"TransferEncodingNotChunked",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", kUnsupportedTransferCoding,
       ""},
      {"TransferEncodingList",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       kUnsupportedTransferCoding, ""},
      {"TransferEncodingTwice",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
       "chunked\r\n\r\n",
       kUnsupportedTransferCoding, ""},
      {"TransferEncodingWithContentLength",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       kTransferEncodingWithContentLength, ""},
      {"TransferEncodingInHttp10", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       kTransferEncodingInHttp10, ""},
      {"DifferingContentLengths",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
       kInvalidContentLength, ""},
      {"DifferingContentLengthList", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5, 6\r\n\r\n",
       kInvalidContentLength, ""},
      {"EmptyContentLengthListItem", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5,,5\r\n\r\n",
       kInvalidContentLength, ""},
      {"TrailingCommaInContentLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5,\r\n\r\n",
       kInvalidContentLength, ""},
      {"SignedContentLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: +5\r\n\r\n",
       kInvalidContentLength, ""},
      {"NegativeContentLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n",
       kInvalidContentLength, ""},
      {"HexContentLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0x5\r\n\r\n",
       kInvalidContentLength, ""},
      {"EmptyContentLength", "POST / HTTP/1.1\r\nHost: h\r\nContent-Length:\r\n\r\n",
       kInvalidContentLength, ""},
      {"OverflowingContentLength",
       "POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 9223372036854775808\r\n\r\n",
       kInvalidContentLength, ""},
  };
  return cases;
}

class BadRequestTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadRequestTest, IsRefusedWithItsReason) {
  RequestParser parser;
  ParseOutcome outcome = ParseWhole(parser, GetParam().input);
  EXPECT_EQ(outcome.status, ParseStatus::kBadRequest);
  EXPECT_EQ(outcome.reason, GetParam().reason);
  EXPECT_EQ(AnswerText(outcome.reason), GetParam().answer_text);
}

INSTANTIATE_TEST_SUITE_P(RequestParserTest, BadRequestTest, testing::ValuesIn(BadCases()),
                         [](const auto& info) { return info.param.name; });

// Grind: every request, good or bad, gives the same outcome and the same request however its
// bytes arrive: split in two at every offset, and one byte at a time.
TEST(RequestParserTest, SameResultAtEverySplit) {
  // Both tables feed the grind, so a new row in either is ground too.
  std::vector<std::string> inputs;
  for (const GoodCase& c : GoodCases()) inputs.push_back(c.input);
  for (const BadCase& c : BadCases()) inputs.push_back(c.input);
  for (const std::string& input : inputs) {
    RequestParser whole;
    std::string expected = Describe(ParseWhole(whole, input), whole.request());
    std::vector<std::size_t> every_byte;
    // split starts at 0, so the first call sees an empty prefix.
    for (std::size_t split = 0; split < input.size(); ++split) {
      RequestParser parser;
      ASSERT_EQ(Describe(ParseInPieces(parser, input, {split}), parser.request()), expected)
          << "split at " << split << " of " << testing::PrintToString(input);
      // every_byte collects 0 to size-1; with the full length appended, this feeds every prefix
      // length from 0 to the whole input.
      every_byte.push_back(split);
    }
    RequestParser parser;
    EXPECT_EQ(Describe(ParseInPieces(parser, input, every_byte), parser.request()), expected)
        << "byte by byte: " << testing::PrintToString(input);
  }
}

// The limit counts the whole head, including its final empty line. Bytes after it, such as the
// body, do not count.
TEST(RequestParserTest, HeadLimitCountsEveryByteOfTheHead) {
  const std::string head = "GET / HTTP/1.1\r\nHost: h\r\nX: " + std::string(20, 'v') + "\r\n\r\n";
  {
    RequestParser parser(head.size());
    EXPECT_EQ(ParseWhole(parser, head + "body").status, ParseStatus::kDone);
  }
  {
    RequestParser parser(head.size() - 1);
    EXPECT_EQ(ParseWhole(parser, head).status, ParseStatus::kHeadTooLarge);
  }
  {
    // Empty lines before the request line count too, so an endless run of them ends.
    RequestParser parser(head.size());
    // With the two extra bytes the head is head.size() + 2 long, past a limit of head.size().
    EXPECT_EQ(ParseWhole(parser, "\r\n" + head).status, ParseStatus::kHeadTooLarge);
  }
}

TEST(RequestParserTest, HugeLineWithoutEndIsTooLargeOnlyAtTheLimit) {
  const std::string start = "GET / HTTP/1.1\r\nX: ";
  // The unfinished line makes the input one byte short of kDefaultMaxHeadBytes, so the parser
  // still waits for more.
  std::string line = start + std::string(kDefaultMaxHeadBytes - start.size() - 1, 'v');
  RequestParser parser;
  EXPECT_EQ(ParseInPieces(parser, line, {100, 70000}).status, ParseStatus::kNeedMore);
  line += 'v';
  // At exactly the limit, with no end of head yet, the head can no longer fit, so it is too large.
  // A complete head of exactly the limit is accepted, as the test above shows.
  EXPECT_EQ(parser.Parse(line).status, ParseStatus::kHeadTooLarge);
  // The outcome sticks until Reset.
  EXPECT_EQ(parser.Parse("GET / HTTP/1.1\r\nHost: h\r\n\r\n").status,
            ParseStatus::kHeadTooLarge);
}

TEST(RequestParserTest, FieldOfAlmostOneMebibyteFits) {
  // The input is a little over 1 MiB and still parses, so the default head limit must be above its
  // size.
  std::string value(1 << 20, 'v');
  std::string input = "GET / HTTP/1.1\r\nHost: h\r\nX: " + value + "\r\n\r\n";
  RequestParser parser;
  ASSERT_EQ(ParseInPieces(parser, input, {1000, 500000}).status, ParseStatus::kDone);
  EXPECT_EQ(parser.request().headers.Get("X"), value);
}

TEST(RequestParserTest, MalformedRequestLineIsBadRequestBeforeTheLimit) {
  // The request line fails as soon as it ends, long before the limit is reached.
  std::string input = "GET /\r\n" + std::string(kDefaultMaxHeadBytes, 'x');
  RequestParser parser;
  EXPECT_EQ(ParseWhole(parser, input).status, ParseStatus::kBadRequest);
}

// Pipelined requests: each head ends where the parser says, the body is left to the caller, and
// after Reset the next request starts clean.
TEST(RequestParserTest, PipelinedRequestsAfterReset) {
  // Content-Length 22 is exactly the size of body, a text shaped like a request line that the
  // parser must not read as a request.
  const std::string first = "POST /a HTTP/1.1\r\nHost: h\r\nContent-Length: 22\r\nX: 1\r\n\r\n";
  const std::string body = "GET /smuggled HTTP/1.1";
  const std::string second = "GET /b HTTP/1.0\r\n\r\n";
  const std::string stream = first + body + second;
  RequestParser parser;
  ParseOutcome outcome = ParseWhole(parser, stream);
  ASSERT_EQ(outcome.status, ParseStatus::kDone);
  // consumed is first.size(), so the 22 body bytes are not taken as part of the head.
  ASSERT_EQ(outcome.consumed, first.size());
  ASSERT_EQ(parser.request().content_length, static_cast<std::int64_t>(body.size()));
  // Repeated calls return the same outcome until Reset.
  EXPECT_EQ(parser.Parse(stream).consumed, first.size());

  parser.Reset();
  // Parsing resumes at the second request, past the body the caller would have read.
  outcome = ParseWhole(parser, std::string_view(stream).substr(first.size() + body.size()));
  ASSERT_EQ(outcome.status, ParseStatus::kDone);
  EXPECT_EQ(parser.request().path, "/b");
  // The second request is HTTP/1.0 without fields, so the headers and content_length of the first
  // request must not carry over.
  EXPECT_TRUE(parser.request().headers.empty());
  EXPECT_EQ(parser.request().content_length, 0);
}

TEST(RequestParserTest, ManyDistinctFieldsAreAllKept) {
  std::string input = "GET / HTTP/1.1\r\nHost: h\r\n";
  // Each name differs, so every field gets its own entry.
  for (int i = 0; i < 20000; ++i) {
    input += "f" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
  }
  input += "\r\n";
  RequestParser parser;
  ASSERT_EQ(ParseWhole(parser, input).status, ParseStatus::kDone);
  const HeaderMap& headers = parser.request().headers;
  ASSERT_EQ(headers.size(), 20000u);
  // Index 12345 holds f12345 in canonical form, since Host is not kept among the fields.
  EXPECT_EQ(headers.fields()[12345].name, "F12345");
  EXPECT_EQ(headers.Get("f19999"), "19999");
}

// Names longer than the parser's inline buffer for canonical names: folded and checked the same.
TEST(RequestParserTest, LongFieldNames) {
  // 87 bytes: x-, 80 capital As and -long.
  const std::string long_name = "x-" + std::string(80, 'A') + "-long";
  RequestParser parser;
  ASSERT_EQ(ParseWhole(parser, "GET / HTTP/1.1\r\nHost: h\r\n" + long_name + ": v\r\n\r\n").status,
            ParseStatus::kDone);
  // Canonical form raises the first letter of each dash-separated part and lowers the rest: X-A,
  // then 79 lowercase a, then -Long.
  EXPECT_EQ(DescribeHeaders(parser.request()), "|X-A" + std::string(79, 'a') + "-Long=v");

  parser.Reset();
  ParseOutcome outcome =
      ParseWhole(parser, "GET / HTTP/1.1\r\nHost: h\r\n" + long_name + "(: v\r\n\r\n");
  // The parenthesis is not a token character, so the name is refused even when it is longer than
  // the inline buffer.
  EXPECT_EQ(outcome.reason, BadRequestReason::kInvalidHeaderName);
}

}  // namespace
}  // namespace pergola::http
