// url-encoded text: the whole text and the same text fed in pieces must give the same values
// and the same verdict on malformed escapes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "web/forms/form_values.hpp"
#include "web/forms/urlencoded.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  pergola::web::FormValues whole;
  bool well_formed = pergola::web::ParseUrlEncoded(text, whole);

  pergola::web::FormValues split;
  pergola::web::UrlEncodedParser parser(split);
  for (std::string_view piece : pergola::fuzz::Pieces(text)) parser.Feed(piece);
  parser.Finish();
  PERGOLA_FUZZ_CHECK(std::equal(whole.begin(), whole.end(), split.begin(), split.end()));
  PERGOLA_FUZZ_CHECK(well_formed == !parser.saw_malformed());
  std::size_t bytes = 0;
  std::size_t pairs = 0;
  for (const auto& [name, value] : whole) {
    bytes += name.size() + value.size();
    ++pairs;
  }
  PERGOLA_FUZZ_CHECK(pairs == whole.size());
  PERGOLA_FUZZ_CHECK(bytes <= text.size());  // decoding never makes text longer
  return 0;
}
