/*
 * Checks ChunkedDecoder, which turns a chunked-coded body into plain bytes over repeated Decode
 * calls. Each call gets some input and an output buffer, and returns a Step with a status, a
 * reason, the bytes consumed and the bytes produced. A table of cases gives, for each input, the
 * final status and either the refusal reason or the body and the bytes left after the body's end.
 * Each case must give the same result whole, byte by byte, into a one-byte output buffer and split
 * at every offset. Two more tests cover the largest 64-bit chunk size and a final status that
 * stays once reached.
 */
#include "http/chunked_decoder.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

using namespace std::string_literals;

// Result of one feed run: the final status and reason, the body joined from every call's output,
// and the input bytes consumed in total. The defaulted equality compares all four fields at once.
struct Decoded {
  ParseStatus status = ParseStatus::kNeedMore;
  BadRequestReason reason = BadRequestReason::kNone;
  std::string body;
  std::size_t consumed = 0;
  friend bool operator==(const Decoded&, const Decoded&) = default;
};

// gtest finds this through argument-dependent lookup, so a failed comparison of Decoded values
// prints each field.
void PrintTo(const Decoded& d, std::ostream* os) {
  *os << "status " << static_cast<int>(d.status) << ", reason " << static_cast<int>(d.reason)
      << ", consumed " << d.consumed << ", body " << testing::PrintToString(d.body);
}

// Feeds `input` in pieces of `piece` bytes (each in an exactly sized heap buffer, together with
// what the decoder left unconsumed) into an output buffer of `out_size` bytes.
Decoded DecodeInPieces(std::string_view input, std::size_t piece, std::size_t out_size) {
  ChunkedDecoder decoder;
  Decoded result;
  std::vector<char> out(out_size);
  std::size_t fed = 0;
  std::size_t unconsumed_from = 0;
  while (true) {
    // fed is the end of the bytes offered so far, capped at the input size; with a 5-byte input
    // and piece 2 it runs 2, 4, 5.
    fed = std::min(input.size(), fed + piece);
    std::vector<char> in(input.begin() + unconsumed_from, input.begin() + fed);
    std::size_t offset = 0;
    ChunkedDecoder::Step step;
    do {  // the output may fill before the input is used up
      step = decoder.Decode(std::string_view(in.data() + offset, in.size() - offset), out.data(),
                            out.size());
      // Only the first step.produced bytes of out are new output; the rest still holds earlier
      // data.
      result.body.append(out.data(), step.produced);
      offset += step.consumed;
    } while (step.status == ParseStatus::kNeedMore && offset < in.size());
    unconsumed_from += offset;
    result.consumed = unconsumed_from;
    // A final status ends the run at once; otherwise feeding goes on until the whole input has
    // been offered, so a truncated input ends with kNeedMore.
    if (step.status != ParseStatus::kNeedMore || fed == input.size()) {
      result.status = step.status;
      result.reason = step.reason;
      return result;
    }
  }
}

struct Case {
  std::string name;
  std::string input;
  ParseStatus status;
  BadRequestReason reason = BadRequestReason::kNone;  // with kBadRequest
  std::string body = "";  // with kDone
  std::size_t rest = 0;  // with kDone: bytes after the body's end, left unconsumed
};

// Row for an input that must decode to body, leaving rest trailing bytes unread.
Case Decodes(std::string name, std::string input, std::string body, std::size_t rest = 0) {
  Case c{std::move(name), std::move(input), ParseStatus::kDone};
  c.body = std::move(body);
  c.rest = rest;
  return c;
}

Case Refuses(std::string name, std::string input, BadRequestReason reason) {
  return {std::move(name), std::move(input), ParseStatus::kBadRequest, reason};
}

// Row for an input that stops before the body's end, so the decoder can only ask for more.
Case NeedsMore(std::string name, std::string input) {
  return {std::move(name), std::move(input), ParseStatus::kNeedMore};
}

const std::vector<Case>& Cases() {
  using enum BadRequestReason;
  // Built once and shared by every instantiation. The s suffix on the NulInTrailer literal keeps
  // the embedded NUL, which a plain C string would cut short. The two too-long rows take their
  // lengths from the decoder's own limit constants. In StopsAtTheEndOfTheBody the 18 bytes of the
  // following request head stay unconsumed.
  static const std::vector<Case> cases = {
      Decodes("OneChunk", "5\r\nhello\r\n0\r\n\r\n", "hello"),
      Decodes("ManyChunksAnyHexCase",
              "3\r\nabc\r\na\r\n0123456789\r\nB\r\nhello world\r\n0\r\n\r\n",
              "abc0123456789hello world"),
      Decodes("EmptyBody", "0\r\n\r\n", ""),
      Decodes("LeadingZeros", "0005\r\nhello\r\n0000\r\n\r\n", "hello"),
      Decodes("ExtensionsSkipped", "5;name=value;x=\"a b\"\r\nhello\r\n0;last\r\n\r\n", "hello"),
      Decodes("BlanksBeforeExtension", "5 \t;a\r\nhello\r\n0 \r\n\r\n", "hello"),
      Decodes("TrailersSkipped", "5\r\nhello\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "hello"),
      Decodes("DataMayHoldCrlf", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"),
      Decodes("StopsAtTheEndOfTheBody", "1\r\na\r\n0\r\n\r\nGET / HTTP/1.1\r\n\r\n", "a", 18),
      Refuses("EmptySize", "\r\nhello\r\n0\r\n\r\n", kInvalidChunkSize),
      Refuses("SignedSize", "+5\r\nhello\r\n0\r\n\r\n", kInvalidChunkSize),
      Refuses("HexPrefix", "0x5\r\nhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("SeventeenDigits", "00000000000000005\r\nhello\r\n0\r\n\r\n", kInvalidChunkSize),
      Refuses("BareLfAfterSize", "5\nhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("BareCrAfterSize", "5\rhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("GarbageAfterSize", "5 x\r\nhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("ControlByteInExtension", "5;a\x01\r\nhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("BareLfInExtension", "5;a\nb\r\nhello\r\n0\r\n\r\n", kInvalidChunkSizeLine),
      Refuses("DataLongerThanSize", "5\r\nhello!\r\n0\r\n\r\n", kChunkDataNotEnded),
      Refuses("BareLfAfterData", "5\r\nhello\n0\r\n\r\n", kChunkDataNotEnded),
      Refuses("BareLfInTrailer", "0\r\nX: 1\n\r\n", kInvalidTrailer),
      Refuses("NulInTrailer", "0\r\nX: \0\r\n\r\n"s, kInvalidTrailer),
      Refuses("FoldedTrailer", "0\r\nX: 1\r\n y\r\n\r\n", kInvalidTrailer),
      Refuses("BareLfAsFinalLine", "0\r\n\n", kInvalidTrailer),
      Refuses("ExtensionTooLong",
              "5;" + std::string(ChunkedDecoder::kMaxExtensionBytes, 'a') + "\r\n",
              kChunkExtensionTooLong),
      Refuses("TrailerTooLong",
              "0\r\nX: " + std::string(ChunkedDecoder::kMaxTrailerBytes, 'a') + "\r\n\r\n",
              kTrailerTooLong),
      NeedsMore("Truncated", "5\r\nhel"),
      NeedsMore("TruncatedBeforeFinalCrlf", "0\r\nX: 1\r\n"),
  };
  return cases;
}

class ChunkedCaseTest : public testing::TestWithParam<Case> {};

// Grind: whole, split at every offset (for short inputs) and one byte at a time, with a large
// and a one-byte output buffer, all give the same body, status and end.
TEST_P(ChunkedCaseTest, SameResultHoweverFed) {
  const Case& c = GetParam();
  // Reference run: the whole input in one piece with a 64 KiB output buffer, checked against the
  // row.
  Decoded whole = DecodeInPieces(c.input, c.input.size(), 1 << 16);
  EXPECT_EQ(whole.status, c.status);
  EXPECT_EQ(whole.reason, c.reason);
  if (c.status == ParseStatus::kDone) {
    EXPECT_EQ(whole.body, c.body);
    // For a finished body, consumed must stop at the body's end; in StopsAtTheEndOfTheBody that is
    // the input size minus 18.
    EXPECT_EQ(whole.consumed, c.input.size() - c.rest);
  }
  // The consumed count of a failure or an incomplete body is not part of the contract.
  auto comparable = [&](Decoded d) {
    // The comma operator clears both fields, so failures and incomplete bodies are compared on
    // status and reason alone.
    if (d.status != ParseStatus::kDone) d.consumed = 0, d.body.clear();
    return d;
  };
  EXPECT_EQ(comparable(DecodeInPieces(c.input, 1, 1)), comparable(whole)) << "byte by byte";
  EXPECT_EQ(comparable(DecodeInPieces(c.input, c.input.size(), 1)), comparable(whole))
      << "one-byte output";
  // Each split costs a full run, so longer rows are left to the whole, byte-by-byte and
  // one-byte-output runs.
  if (c.input.size() > 200) return;
  for (std::size_t split = 1; split < c.input.size(); ++split) {
    ChunkedDecoder decoder;
    // 64 bytes hold the longest expected body, which is 24 bytes, so the test expects two Decode
    // calls to reach the end.
    std::vector<char> out(64);
    std::string body;
    std::vector<char> first(c.input.begin(), c.input.begin() + split);
    ChunkedDecoder::Step step =
        decoder.Decode({first.data(), first.size()}, out.data(), out.size());
    body.append(out.data(), step.produced);
    if (step.status == ParseStatus::kNeedMore) {
      // The second piece starts where the decoder stopped consuming, not at split, so any bytes it
      // left unread are offered again.
      std::vector<char> second(c.input.begin() + step.consumed, c.input.end());
      step = decoder.Decode({second.data(), second.size()}, out.data(), out.size());
      body.append(out.data(), step.produced);
    }
    EXPECT_EQ(step.status, whole.status) << "split at " << split;
    EXPECT_EQ(step.reason, whole.reason) << "split at " << split;
    if (whole.status == ParseStatus::kDone) {
      EXPECT_EQ(body, whole.body) << "split at " << split;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ChunkedDecoderTest, ChunkedCaseTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Sixteen F digits is the largest 64-bit chunk size. The 18-byte size line and the 100 data bytes
// are all consumed and all 100 data bytes produced, while the rest of the chunk is still awaited.
TEST(ChunkedDecoderTest, LargestSizeDoesNotOverflow) {
  ChunkedDecoder decoder;
  std::string input = "FFFFFFFFFFFFFFFF\r\n" + std::string(100, 'x');
  std::vector<char> out(1000);
  ChunkedDecoder::Step step = decoder.Decode(input, out.data(), out.size());
  EXPECT_EQ(step.status, ParseStatus::kNeedMore);
  EXPECT_EQ(step.consumed, input.size());
  EXPECT_EQ(step.produced, 100u);
}

// A decoder that has reached kDone or kBadRequest returns that status with nothing consumed on
// every later call, whatever the input. A failure also keeps its first reason.
TEST(ChunkedDecoderTest, FinalStatusSticks) {
  std::vector<char> out(16);
  ChunkedDecoder done;
  ASSERT_EQ(done.Decode("0\r\n\r\n", out.data(), out.size()).status, ParseStatus::kDone);
  EXPECT_TRUE(done.done());
  ChunkedDecoder::Step step = done.Decode("5\r\nhello\r\n", out.data(), out.size());
  EXPECT_EQ(step.status, ParseStatus::kDone);
  EXPECT_EQ(step.consumed, 0u);

  ChunkedDecoder failed;
  // A byte that is not a hex digit where the size should start is refused as an invalid chunk
  // size.
  ASSERT_EQ(failed.Decode("z", out.data(), out.size()).status, ParseStatus::kBadRequest);
  step = failed.Decode("0\r\n\r\n", out.data(), out.size());
  EXPECT_EQ(step.status, ParseStatus::kBadRequest);
  EXPECT_EQ(step.reason, BadRequestReason::kInvalidChunkSize);
  EXPECT_EQ(step.consumed, 0u);
}

}  // namespace
}  // namespace pergola::http
