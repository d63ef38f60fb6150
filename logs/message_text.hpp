#pragma once

#include <concepts>
#include <exception>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "base/status.hpp"
#include "logs/arg.hpp"

// How a log message and its arguments become the text of a line.
//
//   FormatMessage("%d items", {Arg(3)})      -> "3 items"   (a format: "%" and no "%%")
//   FormatMessage("count", {Arg(3), Arg(4)}) -> "count 3 4" (one blank and "%v" per argument)
//   FormatMessage("100%", {})                -> "100%"      (no arguments: unchanged)
//
// Placeholders: "%s", "%d" and "%v" write an argument in its default form (see Arg), "%q" writes
// it quoted (Quote; a list as its quoted elements inside square brackets), "%%" writes "%".
// Where placeholders and arguments do not match: a placeholder without an argument writes
// "%!v(MISSING)" (its own letter in place of "v"), an unknown letter x writes "%!x(" and the
// argument's default form and ")", a "%" at the very end writes "%!(NOVERB)", and arguments left
// over are appended as "%!(EXTRA a, b)". All functions here are thread-safe.
namespace pergola::logs {

// A message value together with the code location that logs it. Made implicitly from a text
// (string literal, std::string, std::string_view) or an error (an exception, a failed Status);
// the default argument captures the location of the caller of the log entry. The text is a view:
// a Message lives only for the call it was made for.
struct Message {
  template <class T>
  requires std::convertible_to<const T&, std::string_view> Message(
      const T& text,  // NOLINT: implicit by design
      std::source_location where = std::source_location::current())
      : text(text), where(where) {}
  Message(const std::exception& error,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current())
      : text(error.what()), is_text(false), where(where) {}
  Message(const base::Status& status,  // NOLINT: implicit by design
          std::source_location where = std::source_location::current())
      : text(status.message()), is_text(false), where(where) {}

  std::string_view text;
  // False for an error's text, which is never taken as a format.
  bool is_text = true;
  std::source_location where;
};

// The text of a message value made of `text` with `args`: unchanged without arguments; a format
// when it holds "%" and no "%%"; otherwise followed by " %v" per argument and then formatted.
std::string FormatMessage(std::string_view text, std::span<const Arg> args);

// The same for any message value: an error's text without arguments is used unchanged, and with
// arguments it is followed by " %v" per argument and formatted, whatever "%" it holds.
std::string MessageText(const Message& message, std::span<const Arg> args);

// Writes `format` with its placeholders filled from `args` (rules above).
std::string Format(std::string_view format, std::span<const Arg> args);

// `text` in double quotes: '"' and '\' get a backslash; \a \b \f \n \r \t \v their letter
// escapes; other control bytes, DEL and bytes that are not UTF-8 "\xHH"; the C1 control
// characters "\u00HH". All other UTF-8 characters are kept.
std::string Quote(std::string_view text);

}  // namespace pergola::logs
