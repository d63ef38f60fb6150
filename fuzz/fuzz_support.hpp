#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <random>
#include <string_view>
#include <vector>

// Helpers shared by the fuzz targets: a check that reports and aborts (so libFuzzer keeps the
// input as a crash), and the cutting of an input into pieces.
namespace pergola::fuzz {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define PERGOLA_FUZZ_CHECK(condition) \
  ((condition) ? void() : ::pergola::fuzz::CheckFailed(#condition, __FILE__, __LINE__))

// Cuts `text` into consecutive pieces for the split-anywhere properties of the incremental
// parsers. The cuts follow from the text itself, so that corpus files stay plain protocol text
// and every mutation tries other cuts: sometimes byte by byte, sometimes in pieces of up to 97.
inline std::vector<std::string_view> Pieces(std::string_view text) {
  std::minstd_rand random(static_cast<std::uint32_t>(std::hash<std::string_view>()(text)) | 1);
  constexpr std::size_t kLongest[] = {1, 2, 7, 97};
  std::size_t longest = kLongest[random() % std::size(kLongest)];
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t size = std::min<std::size_t>(1 + random() % longest, text.size());
    pieces.push_back(text.substr(0, size));
    text.remove_prefix(size);
  }
  return pieces;
}

}  // namespace pergola::fuzz
