#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/status.hpp"

namespace pergola::logs {

// One argument of a log message. It is made implicitly from the value handed to a log entry and
// only views that value: an Arg must not outlive the call it was made for.
//
// Default forms ("%v", and what is appended after a message that is no format): a text as it is,
// an integer in decimal, a double in its shortest round-trip form, a bool as "true" or "false",
// an exception or a failed Status as its message, a list as its elements separated by blanks
// inside square brackets ("[a b]").
class Arg {
 public:
  Arg(std::string_view text) : value_(text) {}                      // NOLINT: implicit by design
  Arg(const std::string& text) : value_(std::string_view(text)) {}  // NOLINT
  Arg(const char* text) : value_(std::string_view(text ? text : "")) {}  // NOLINT
  template <std::integral T>
  requires(!std::same_as<T, bool>) Arg(T number) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T>) {
      value_ = static_cast<std::int64_t>(number);
    } else {
      value_ = static_cast<std::uint64_t>(number);
    }
  }
  Arg(double number) : value_(number) {}                                           // NOLINT
  Arg(bool flag) : value_(flag) {}                                                 // NOLINT
  Arg(const std::exception& error) : value_(std::string_view(error.what())) {}     // NOLINT
  Arg(const base::Status& status) : value_(std::string_view(status.message())) {}  // NOLINT
  Arg(const std::vector<std::string>& list) : value_(&list) {}                     // NOLINT

  // The list, or nullptr when the argument is no list.
  const std::vector<std::string>* AsList() const;

  // Appends the default form of the argument to `out`.
  void AppendDefaultForm(std::string& out) const;

 private:
  std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool,
               const std::vector<std::string>*>
      value_;
};

}  // namespace pergola::logs
