/*
 * Tests MultipartParser, which is fed a body with the boundary "B" in any split and reports each
 * part to a MultipartHandler. The calls come in a fixed order per part: OnPartBegin with the
 * headers, OnPartData zero or more times, then OnPartEnd. Recorder turns these calls into text, so
 * one comparison checks both the parts and the order of the calls. done() is expected only after
 * the closing delimiter, and a failed parser is expected to stay failed.
 */
#include "web/forms/multipart_parser.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pergola::web {
namespace {

// Records what the parser reports as text: "{Name: value|...}" for a part's headers, its data
// in brackets, and "." for its end, one part per line.
class Recorder : public MultipartHandler {
 public:
  // Writes each value of a repeated header as its own "Name: value|" entry.
  base::Status OnPartBegin(http::HeaderMap headers) override {
    log += "{";
    for (const auto& field : headers.fields()) {
      for (const auto& value : field.values) log += field.name + ": " + value + "|";
    }
    log += "}[";
    return {};
  }
  // Data may arrive in several calls, which are appended as they come.
  base::Status OnPartData(std::string_view data) override {
    log += data;
    return {};
  }
  base::Status OnPartEnd() override {
    log += "].\n";
    return {};
  }
  std::string log;
};

// Lines that only start like a delimiter ("--Bx", "--B-") are body data, and so is "--B" when it
// is not at the start of a line. Blanks and tabs after a delimiter are allowed. A folded header
// line is joined with one space, and a value has its outer blanks trimmed. The preamble and
// everything after "--B--", even another "--B", are ignored.
const std::string kGrindBody =
    "preamble --B not yet\r\n--Bx neither\r\n"
    "--B\r\n"
    "Content-Disposition: form-data;\r\n\tname=a\r\n"
    "X:  spaced  \r\n"
    "\r\n"
    "one\r\n--Bx\r\n--B-\r\n-\r\n"
    "--B \t \r\n"  // transport padding
    "\r\n"
    "no headers\r\n"
    "--B\r\n"
    "Y: 1\r\n"
    "\r\n--B\r\n"  // headers, then no body at all
    "Z: 2\r\n"
    "\r\n"
    "\r\n"  // an empty body
    "--B--\r\nepilogue\r\n--B\r\nignored";

const std::string kGrindParts =
    "{Content-Disposition: form-data; name=a|X: spaced|}[one\r\n--Bx\r\n--B-\r\n-].\n"
    "{}[no headers].\n"
    "{Y: 1|}[].\n"
    "{Z: 2|}[].\n";

TEST(MultipartParserTest, ReadsPartsWholeSplitAndByteByByte) {
  {
    Recorder recorder;
    MultipartParser parser("B", recorder);
    ASSERT_TRUE(parser.Feed(kGrindBody).ok());
    EXPECT_TRUE(parser.done());
    EXPECT_EQ(recorder.log, kGrindParts);
  }
  // Every two-piece cut, including the empty first and last pieces, must give the same calls.
  for (std::size_t cut = 0; cut <= kGrindBody.size(); ++cut) {
    Recorder recorder;
    MultipartParser parser("B", recorder);
    ASSERT_TRUE(parser.Feed(kGrindBody.substr(0, cut)).ok()) << cut;
    ASSERT_TRUE(parser.Feed(kGrindBody.substr(cut)).ok()) << cut;
    EXPECT_TRUE(parser.done());
    EXPECT_EQ(recorder.log, kGrindParts) << "cut at " << cut;
  }
  Recorder recorder;
  MultipartParser parser("B", recorder);
  for (char c : kGrindBody) ASSERT_TRUE(parser.Feed(std::string_view(&c, 1)).ok());
  EXPECT_TRUE(parser.done());
  EXPECT_EQ(recorder.log, kGrindParts);
}

TEST(MultipartParserTest, BodyWithoutClosingDelimiterIsNotDone) {
  Recorder recorder;
  MultipartParser parser("B", recorder);
  ASSERT_TRUE(parser.Feed("--B\r\n\r\ndata\r\n--B").ok());
  // Without "--B--" the parser is not done, even though the data ended at a delimiter.
  EXPECT_FALSE(parser.done());
}

TEST(MultipartParserTest, RejectsMalformedHeaderBlocks) {
  // Fails on a line without a colon, on a first line that starts with whitespace, on a space in a
  // name, and on an empty name. It also fails on a bare LF or CR, and on one header longer than
  // kMaxMultipartHeaderBytes.
  const std::string blocks[] = {
      "no colon\r\n",
      " folded first: x\r\n",
      "Bad Name: x\r\n",
      ": empty name\r\n",
      "X: bare\nlf\r\n",
      "X: bare\rcr\r\n",
      "X: " + std::string(kMaxMultipartHeaderBytes, 'a') + "\r\n",
  };
  for (const std::string& block : blocks) {
    Recorder recorder;
    MultipartParser parser("B", recorder);
    base::Status status = parser.Feed("--B\r\n" + block + "\r\nbody\r\n--B--");
    EXPECT_FALSE(status.ok()) << block.substr(0, 40);
    // A failed parser stays failed.
    EXPECT_FALSE(parser.Feed("--B--").ok());
    EXPECT_FALSE(parser.done());
  }
}

TEST(MultipartParserTest, HeaderAllowanceCountsEveryPart) {
  // Each empty part costs its overhead, so enough of them exhaust the allowance.
  std::string body;
  // One more empty part than the limit divided by kMultipartPartOverheadBytes, so their overhead
  // alone passes the limit.
  for (std::size_t i = 0; i <= kMaxMultipartHeaderBytes / kMultipartPartOverheadBytes; ++i) {
    body += "--B\r\n\r\n\r\n";
  }
  Recorder recorder;
  MultipartParser parser("B", recorder);
  EXPECT_FALSE(parser.Feed(body + "--B--").ok());
}

}  // namespace
}  // namespace pergola::web
