// Templates and their escaping. The input, cut at its first NUL, is two templates "a" and "b"
// of one set; when they parse, "a" runs over fixed data, and a failed run must leave the output
// as it was. The input is also text for the escaping functions, whose results must not hold
// the bytes that would let a value end its context.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/status.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tmpl/internal/escape.hpp"
#include "tmpl/template_set.hpp"
#include "tmpl/value.hpp"

namespace {

using pergola::tmpl::Value;
namespace escape = pergola::tmpl::internal;

Value Data() {
  Value::Map item{{"Name", "<b>&"}, {"Url", "javascript:alert(1)"}, {"N", 7}};
  Value::Map root{
      {"Name", "O'Brien <x>"},
      {"Url", "http://example.com/a b?q=\"1\""},
      {"Int", 3},
      {"Float", 2.5},
      {"Yes", true},
      {"Nil", nullptr},
      {"List", Value::List{1, "two", 3.0, Value(item)}},
      {"Map", Value(item)},
      {"Html", pergola::tmpl::SafeHtml{"<i>safe</i>"}},
  };
  return Value(std::move(root));
}

bool HasAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

void CheckEscapers(std::string_view text) {
  std::string out;
  escape::EscapeHtml(text, out);
  PERGOLA_FUZZ_CHECK(!HasAny(out, std::string_view("<>\"'\0", 5)));
  out.clear();
  escape::EscapeAttrUnquoted(text, out);
  PERGOLA_FUZZ_CHECK(!HasAny(out, std::string_view("<>\"'`= \t\n\r\f\0", 12)));
  for (bool regexp : {false, true}) {
    out.clear();
    escape::EscapeJsString(text, out, regexp);
    PERGOLA_FUZZ_CHECK(!HasAny(out, "<>\"'\n\r&"));
  }
  out.clear();
  escape::EscapeCssString(text, out);
  PERGOLA_FUZZ_CHECK(!HasAny(out, "<>\"'\n\r;{}()"));
  out.clear();
  escape::EscapeUrlQuery(text, out);
  for (char c : out) {
    PERGOLA_FUZZ_CHECK(pergola::base::IsAlpha(c) || pergola::base::IsDigit(c) || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '%');
  }
  out.clear();
  escape::NormalizeUrl(text, out);
  PERGOLA_FUZZ_CHECK(!HasAny(out, std::string_view("<>\"' \n\0", 7)));
  out.clear();
  escape::FilterSrcset(text, out);
  escape::FilterAttrName(text, out);
  escape::FilterCssValue(text, out);
  (void)escape::IsSafeUrl(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckEscapers(input);

  std::size_t cut = input.find('\0');
  std::string_view first = input.substr(0, cut);
  std::string_view second = cut == std::string_view::npos ? "" : input.substr(cut + 1);
  pergola::tmpl::TemplateSet set;
  if (!set.Parse("a", first).ok() || !set.Parse("b", second).ok()) return 0;
  PERGOLA_FUZZ_CHECK(set.Has("a") && set.Has("b"));
  std::string out = "kept";
  pergola::base::Status status = set.Execute("a", Data(), out);
  if (!status.ok()) {
    PERGOLA_FUZZ_CHECK(out == "kept" && !status.message().empty());
    return 0;
  }
  // A second run of the same set gives the same page.
  std::string again = "kept";
  PERGOLA_FUZZ_CHECK(set.Execute("a", Data(), again).ok() && again == out);
  return 0;
}
