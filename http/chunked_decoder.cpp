#include "http/chunked_decoder.hpp"

namespace pergola::http {

ChunkedDecoder::Step ChunkedDecoder::Decode(std::string_view, char*, std::size_t) {
  return {ParseStatus::kBadRequest, 0, 0};
}

}  // namespace pergola::http
