// Chunked bodies: decoding the bytes at once into a large buffer and in pieces into small ones
// must consume the same bytes, produce the same data and end in the same status, and a finished
// or failed decoder must stay as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "http/chunked_decoder.hpp"

namespace {

using pergola::http::ChunkedDecoder;
using pergola::http::ParseStatus;

struct Decoded {
  ParseStatus status = ParseStatus::kNeedMore;
  std::size_t consumed = 0;
  std::string data;
};

// Feeds `pieces` in order, `out_size` bytes of room per call.
Decoded Decode(const std::vector<std::string_view>& pieces, std::size_t out_size) {
  ChunkedDecoder decoder;
  Decoded result;
  std::vector<char> out(out_size);
  for (std::string_view piece : pieces) {
    while (result.status == ParseStatus::kNeedMore) {
      ChunkedDecoder::Step step = decoder.Decode(piece, out.data(), out.size());
      PERGOLA_FUZZ_CHECK(step.consumed <= piece.size() && step.produced <= out.size());
      result.status = step.status;
      result.consumed += step.consumed;
      result.data.append(out.data(), step.produced);
      piece.remove_prefix(step.consumed);
      if (step.status == ParseStatus::kNeedMore && piece.empty()) break;
      PERGOLA_FUZZ_CHECK(step.consumed > 0 || step.produced > 0 ||
                         step.status != ParseStatus::kNeedMore);
    }
    if (result.status != ParseStatus::kNeedMore) {
      ChunkedDecoder::Step again = decoder.Decode(piece, out.data(), out.size());
      PERGOLA_FUZZ_CHECK(again.status == result.status && again.consumed == 0 &&
                         again.produced == 0);
      PERGOLA_FUZZ_CHECK(decoder.done() == (result.status == ParseStatus::kDone));
      break;
    }
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Decoded whole = Decode({bytes}, bytes.size() + 1);
  std::vector<std::string_view> pieces = pergola::fuzz::Pieces(bytes);
  Decoded split = Decode(pieces, 1 + pieces.size() % 5);
  PERGOLA_FUZZ_CHECK(whole.status == split.status && whole.consumed == split.consumed);
  PERGOLA_FUZZ_CHECK(whole.data == split.data);
  PERGOLA_FUZZ_CHECK(whole.status != ParseStatus::kHeadTooLarge);
  PERGOLA_FUZZ_CHECK(whole.data.size() < whole.consumed || whole.consumed == 0);
  return 0;
}
