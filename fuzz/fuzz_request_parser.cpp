// Request heads, pipelined, with their body framing: the parser must give the same outcome for
// the bytes at once and in pieces, a finished head must be typed consistently, and the body it
// frames (Content-Length or chunked) must be cut where the framing says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "http/chunked_decoder.hpp"
#include "http/request_parser.hpp"

namespace {

using pergola::http::ChunkedDecoder;
using pergola::http::ParseOutcome;
using pergola::http::ParseStatus;
using pergola::http::Request;
using pergola::http::RequestParser;

constexpr std::size_t kMaxHead = 2048;  // small, so that the 431 path is reached too

ParseOutcome ParseInPieces(RequestParser& parser, std::string_view bytes) {
  ParseOutcome outcome;
  std::size_t seen = 0;
  for (std::string_view piece : pergola::fuzz::Pieces(bytes)) {
    seen += piece.size();
    outcome = parser.Parse(bytes.substr(0, seen));
    if (outcome.status != ParseStatus::kNeedMore) break;
  }
  return outcome;
}

void CheckSameRequest(const Request& a, const Request& b) {
  PERGOLA_FUZZ_CHECK(a.method == b.method && a.target == b.target && a.path == b.path);
  PERGOLA_FUZZ_CHECK(a.raw_query == b.raw_query && a.host == b.host);
  PERGOLA_FUZZ_CHECK(a.version == b.version && a.target_form == b.target_form);
  PERGOLA_FUZZ_CHECK(a.chunked == b.chunked && a.content_length == b.content_length);
  PERGOLA_FUZZ_CHECK(a.headers.size() == b.headers.size());
}

// The length of the chunked body at the start of `rest`, or npos when it is malformed or cut.
std::size_t ChunkedBodyLength(std::string_view rest) {
  ChunkedDecoder decoder;
  std::vector<char> out(256);
  std::size_t pos = 0;
  while (true) {
    ChunkedDecoder::Step step = decoder.Decode(rest.substr(pos), out.data(), out.size());
    PERGOLA_FUZZ_CHECK(step.consumed <= rest.size() - pos && step.produced <= out.size());
    pos += step.consumed;
    if (step.status == ParseStatus::kDone) return pos;
    if (step.status != ParseStatus::kNeedMore) return std::string_view::npos;
    if (step.consumed == 0 && step.produced == 0) return std::string_view::npos;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RequestParser whole(kMaxHead);
  RequestParser split(kMaxHead);
  for (int request = 0; request < 8 && !bytes.empty(); ++request) {
    ParseOutcome a = whole.Parse(bytes);
    ParseOutcome b = ParseInPieces(split, bytes);
    PERGOLA_FUZZ_CHECK(a.status == b.status && a.consumed == b.consumed && a.reason == b.reason);
    PERGOLA_FUZZ_CHECK(whole.Parse(bytes).status == a.status);  // the outcome is kept
    if (a.status != ParseStatus::kDone) break;
    PERGOLA_FUZZ_CHECK(a.consumed > 0 && a.consumed <= bytes.size() && a.consumed <= kMaxHead);
    const Request& req = whole.request();
    CheckSameRequest(req, split.request());
    PERGOLA_FUZZ_CHECK(!req.method.empty() && req.content_length >= 0);
    PERGOLA_FUZZ_CHECK(!(req.chunked && req.content_length != 0));
    std::string_view rest = bytes.substr(a.consumed);
    std::size_t body = 0;
    if (req.chunked) {
      body = ChunkedBodyLength(rest);
      if (body == std::string_view::npos) break;
    } else {
      if (static_cast<std::uint64_t>(req.content_length) > rest.size()) break;
      body = static_cast<std::size_t>(req.content_length);
    }
    bytes = rest.substr(body);
    whole.Reset();
    split.Reset();
  }
  return 0;
}
