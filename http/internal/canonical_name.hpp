#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "http/internal/char_class.hpp"

namespace pergola::http::internal {

// The canonical byte for each byte of a name: row 1 for the first byte and those after "-"
// (upper case), row 0 for the others (lower case); 0 for a byte that is not a token byte. One
// lookup per byte both checks and folds it.
inline constexpr std::array<std::array<unsigned char, 256>, 2> kCanonicalByte = [] {
  std::array<std::array<unsigned char, 256>, 2> table{};
  for (int c = 0; c < 256; ++c) {
    if (!kTokenChar[c]) continue;
    table[0][c] = static_cast<unsigned char>(kLowerCase[c]);
    table[1][c] = static_cast<unsigned char>(kUpperCase[c]);
  }
  return table;
}();

// The canonical form of a field name, built on the stack for the usual short names so that a
// lookup allocates nothing: upper case at the start and after "-", lower case elsewhere. A name
// that is not a token stays as it is. The name's bytes are classified in the same pass, so a
// parser learns from one walk over them both whether the name is valid and what it is.
class CanonicalName {
 public:
  explicit CanonicalName(std::string_view name) : view_(name) {
    char* out = inline_;
    if (name.size() > sizeof inline_) {
      long_.resize(name.size());
      out = long_.data();
    }
    bool upper = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      auto byte = static_cast<unsigned char>(name[i]);
      unsigned char canonical = kCanonicalByte[upper][byte];
      if (canonical == 0) return;
      out[i] = static_cast<char>(canonical);
      upper = byte == '-';
    }
    if (name.empty()) return;
    view_ = std::string_view(out, name.size());
    is_token_ = true;
  }
  CanonicalName(const CanonicalName&) = delete;
  CanonicalName& operator=(const CanonicalName&) = delete;

  std::string_view view() const { return view_; }
  // Whether the name is a non-empty token; view() is the name as given when it is not.
  bool is_token() const { return is_token_; }

 private:
  char inline_[64];
  std::string long_;
  std::string_view view_;
  bool is_token_ = false;
};

}  // namespace pergola::http::internal
