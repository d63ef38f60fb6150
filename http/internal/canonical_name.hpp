#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/internal/char_class.hpp"

namespace pergola::http::internal {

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
      if (!kTokenChar[byte]) return;
      out[i] = upper ? kUpperCase[byte] : kLowerCase[byte];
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
