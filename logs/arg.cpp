/*
 * Renders one log argument in its default form. Arg keeps six kinds of value in a variant, and
 * AppendDefaultForm visits it so that each kind appends its own text. Numbers go through
 * std::to_chars into a stack buffer, and AsList lets quoting treat a list element by element.
 */
#include "logs/arg.hpp"

#include <charconv>

namespace pergola::logs {
namespace {

template <class Number>
void AppendNumber(std::string& out, Number number) {
  char digits[32];
  // On a to_chars error the end falls back to the buffer start, so nothing is appended; -1234
  // appends "-1234".
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  // 32 bytes hold every 64-bit integer and every shortest double form, so this cannot fail.
  out.append(digits, error == std::errc() ? end : digits);
}

}  // namespace

const std::vector<std::string>* Arg::AsList() const {
  auto* list = std::get_if<const std::vector<std::string>*>(&value_);
  return list ? *list : nullptr;
}

void Arg::AppendDefaultForm(std::string& out) const {
  struct Visitor {
    std::string& out;
    void operator()(std::string_view text) { out += text; }
    void operator()(std::int64_t number) { AppendNumber(out, number); }
    void operator()(std::uint64_t number) { AppendNumber(out, number); }
    void operator()(double number) { AppendNumber(out, number); }
    void operator()(bool flag) { out += flag ? "true" : "false"; }
    void operator()(const std::vector<std::string>* list) {
      out += '[';
      for (std::size_t i = 0; i < list->size(); ++i) {
        if (i > 0) out += ' ';
        out += (*list)[i];
      }
      out += ']';
    }
  };
  std::visit(Visitor{out}, value_);
}

}  // namespace pergola::logs
