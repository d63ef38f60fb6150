// Content sniffing: any body gets one of the static type texts, decided by its first bytes only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "http/sniff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string_view type = pergola::http::SniffContentType(body);
  PERGOLA_FUZZ_CHECK(!type.empty() && type.find('/') != std::string_view::npos);
  PERGOLA_FUZZ_CHECK(type == pergola::http::SniffContentType(
                                 body.substr(0, pergola::http::kSniffBytes)));
  return 0;
}
