// Templates and their escaping. The input plays three parts:
// - text for the escaping functions and the html, js and urlquery filters, whose results must
//   hold no byte that could end their context and must decode, by the language's own rules,
//   back to the input; a URL that passes the check cannot run script in a browser;
// - a value that fixed templates insert into each context, where the same holds of the page;
// - two templates "a" and "b" of one set (cut at the first NUL). When they parse, "a" runs over
//   fixed data: a failed run leaves the output as it was, a second run gives the same page,
//   and a page made of text without "<" has no byte of markup that the templates do not hold.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ascii.hpp"
#include "base/status.hpp"
#include "fuzz/decoders.hpp"
#include "fuzz/fuzz_support.hpp"
#include "tmpl/internal/escape.hpp"
#include "tmpl/internal/functions.hpp"
#include "tmpl/template_set.hpp"
#include "tmpl/value.hpp"

namespace {

using pergola::fuzz::BrowserCannotRunScript;
using pergola::fuzz::DecodeCss;
using pergola::fuzz::DecodeHtml;
using pergola::fuzz::DecodeJs;
using pergola::fuzz::DecodePercent;
using pergola::tmpl::Value;
namespace escape = pergola::tmpl::internal;

constexpr std::string_view kMarker = escape::kUnsafeMarker;

bool HasAny(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// An HTML escaper writes U+FFFD for NUL, which no page may hold.
std::string WithoutNul(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  return out;
}

bool IsUrlQueryByte(char c) {
  return pergola::base::IsAlpha(c) || pergola::base::IsDigit(c) ||
         std::string_view("-._~%").find(c) != std::string_view::npos;
}

void CheckHtml(std::string_view escaped, std::string_view text) {
  PERGOLA_FUZZ_CHECK(!HasAny(escaped, std::string_view("<>\"'\0", 5)));
  PERGOLA_FUZZ_CHECK(DecodeHtml(escaped) == WithoutNul(text));
}

void CheckAttrUnquoted(std::string_view escaped, std::string_view text) {
  PERGOLA_FUZZ_CHECK(!HasAny(escaped, std::string_view("<>\"'`= \t\n\r\f\0", 12)));
  PERGOLA_FUZZ_CHECK(DecodeHtml(escaped) == WithoutNul(text));
}

void CheckJsString(std::string_view escaped, std::string_view text) {
  PERGOLA_FUZZ_CHECK(!HasAny(escaped, "<>\"'`&"));
  PERGOLA_FUZZ_CHECK(DecodeJs(escaped) == text);
}

// A JavaScript value for a text: one double-quoted string literal.
void CheckJsValue(std::string_view escaped, std::string_view text) {
  PERGOLA_FUZZ_CHECK(escaped.size() >= 2 && escaped.front() == '"' && escaped.back() == '"');
  CheckJsString(escaped.substr(1, escaped.size() - 2), text);
}

void CheckJsRegexp(std::string_view escaped, std::string_view text) {
  if (text.empty()) {
    PERGOLA_FUZZ_CHECK(escaped == "(?:)");  // "//" would be a comment
  } else {
    CheckJsString(escaped, text);
  }
}

void CheckCssString(std::string_view escaped, std::string_view text) {
  PERGOLA_FUZZ_CHECK(!HasAny(escaped, "<>\"'\n\r;{}()"));
  PERGOLA_FUZZ_CHECK(DecodeCss(escaped) == WithoutNul(text));
}

// Kept whole or replaced; what is kept can neither end the declaration nor call anything.
void CheckCssValue(std::string_view filtered, std::string_view text) {
  PERGOLA_FUZZ_CHECK(filtered == text || filtered == kMarker);
  if (filtered == kMarker) return;
  PERGOLA_FUZZ_CHECK(!HasAny(filtered, std::string_view(";{}()\"'\\/<>:@&=\0", 17)));
  PERGOLA_FUZZ_CHECK(pergola::base::ToLower(filtered).find("expression") == std::string::npos);
}

void CheckUrlQuery(std::string_view escaped, std::string_view text) {
  for (char c : escaped) PERGOLA_FUZZ_CHECK(IsUrlQueryByte(c));
  PERGOLA_FUZZ_CHECK(DecodePercent(escaped, true) == text);
}

// Normalizing encodes what may not stand in a URL and keeps what the URL means.
void CheckNormalizedUrl(std::string_view normalized, std::string_view url) {
  for (char c : normalized) {
    PERGOLA_FUZZ_CHECK(IsUrlQueryByte(c) ||
                       std::string_view(":/?#[]@!$&*+,;=").find(c) != std::string_view::npos);
  }
  PERGOLA_FUZZ_CHECK(DecodePercent(normalized, false) == DecodePercent(url, false));
}

// A URL attribute's value from a whole value: the value, normalized, when it cannot run
// script, else the marker.
void CheckUrlValue(std::string_view written, std::string_view url) {
  PERGOLA_FUZZ_CHECK(BrowserCannotRunScript(written));
  if (escape::IsSafeUrl(url)) {
    CheckNormalizedUrl(written, url);
  } else {
    PERGOLA_FUZZ_CHECK(written == kMarker);
  }
}

void CheckAttrName(std::string_view filtered, std::string_view text) {
  PERGOLA_FUZZ_CHECK(filtered == text || filtered == kMarker);
  if (filtered == kMarker) return;
  PERGOLA_FUZZ_CHECK(!filtered.empty());
  for (char c : filtered) {
    PERGOLA_FUZZ_CHECK(pergola::base::IsAlpha(c) || pergola::base::IsDigit(c) || c == '_' ||
                       c == '-');
  }
  std::string name = pergola::base::ToLower(filtered);
  if (name.starts_with("data-")) name.erase(0, 5);
  PERGOLA_FUZZ_CHECK(!name.starts_with("on"));
  for (std::string_view unsafe : {"style", "href", "src", "srcset", "action", "formaction"}) {
    PERGOLA_FUZZ_CHECK(name != unsafe);
  }
}

// Each candidate URL of a filtered srcset cannot run script.
void CheckSrcset(std::string_view filtered) {
  PERGOLA_FUZZ_CHECK(!HasAny(filtered, std::string_view("<>\"'`\0", 6)));
  for (std::string_view candidate : pergola::base::Split(filtered, ',')) {
    std::string_view trimmed = pergola::base::Trim(candidate);
    PERGOLA_FUZZ_CHECK(BrowserCannotRunScript(trimmed.substr(0, trimmed.find(' '))));
  }
}

std::string Filter(std::string_view name, std::string_view text) {
  const Value args[] = {Value(text)};
  pergola::base::Result<Value> result = (*escape::FindBuiltin(name))(args);
  PERGOLA_FUZZ_CHECK(result.ok() && result->kind() == Value::Kind::kString);
  return result->AsString();
}

void CheckEscapers(std::string_view text) {
  std::string out;
  escape::EscapeHtml(text, out);
  CheckHtml(out, text);
  CheckHtml(Filter("html", text), text);
  out.clear();
  escape::EscapeAttrUnquoted(text, out);
  CheckAttrUnquoted(out, text);
  out.clear();
  escape::EscapeJsString(text, out, false);
  CheckJsString(out, text);
  CheckJsString(Filter("js", text), text);
  out.clear();
  escape::EscapeJsString(text, out, true);
  CheckJsRegexp(out, text);
  out.clear();
  escape::EscapeCssString(text, out);
  CheckCssString(out, text);
  out.clear();
  escape::FilterCssValue(text, out);
  CheckCssValue(out, text);
  out.clear();
  escape::EscapeUrlQuery(text, out);
  CheckUrlQuery(out, text);
  CheckUrlQuery(Filter("urlquery", text), text);
  out.clear();
  escape::NormalizeUrl(text, out);
  CheckNormalizedUrl(out, text);
  if (escape::IsSafeUrl(text)) PERGOLA_FUZZ_CHECK(BrowserCannotRunScript(text));
  out.clear();
  escape::FilterSrcset(text, out);
  CheckSrcset(out);
  out.clear();
  escape::FilterAttrName(text, out);
  CheckAttrName(out, text);
}

// A value inserted into one context: the page is `before`, what the value became, `after`.
struct Slot {
  const char* text;
  const char* before;
  const char* after;
  void (*check)(std::string_view written, std::string_view value);
};

template <void (*Check)(std::string_view, std::string_view)>
void InAttribute(std::string_view written, std::string_view value) {
  std::optional<std::string> decoded = DecodeHtml(written);
  PERGOLA_FUZZ_CHECK(decoded.has_value() && !HasAny(written, "\"'"));
  Check(*decoded, value);
}

void Elided(std::string_view written, std::string_view) {
  PERGOLA_FUZZ_CHECK(written.empty());
}

constexpr Slot kSlots[] = {
    {"<p>{{.}}</p>", "<p>", "</p>", CheckHtml},
    {"<textarea>{{.}}</textarea>", "<textarea>", "</textarea>", CheckHtml},
    {"<p title=\"{{.}}\">", "<p title=\"", "\">", CheckHtml},
    {"<p title='{{.}}'>", "<p title='", "'>", CheckHtml},
    {"<p title={{.}}>", "<p title=", ">", CheckAttrUnquoted},
    {"<a href=\"{{.}}\">", "<a href=\"", "\">", InAttribute<CheckUrlValue>},
    {"<a href={{.}}>", "<a href=", ">", InAttribute<CheckUrlValue>},
    {"<a href=\"/s?q={{.}}\">", "<a href=\"/s?q=", "\">", InAttribute<CheckUrlQuery>},
    {"<script>var s = {{.}};</script>", "<script>var s = ", ";</script>", CheckJsValue},
    {"<script>var s = '{{.}}';</script>", "<script>var s = '", "';</script>", CheckJsString},
    {"<script>var r = /{{.}}/;</script>", "<script>var r = /", "/;</script>", CheckJsRegexp},
    {"<p onclick=\"f({{.}})\">", "<p onclick=\"f(", ")\">", InAttribute<CheckJsValue>},
    {"<style>p { color: {{.}} }</style>", "<style>p { color: ", " }</style>", CheckCssValue},
    {"<p style=\"font-family: '{{.}}'\">", "<p style=\"font-family: '", "'\">",
     InAttribute<CheckCssString>},
    {"<p {{.}}=\"x\">", "<p ", "=\"x\">", CheckAttrName},
    {"a<!-- {{.}} -->b", "a", "b", Elided},
};

std::string Name(const Slot& slot) {
  return std::to_string(&slot - kSlots);
}

const pergola::tmpl::TemplateSet& SlotTemplates() {
  static const pergola::tmpl::TemplateSet kSet = [] {
    pergola::tmpl::TemplateSet set;
    for (const Slot& slot : kSlots) PERGOLA_FUZZ_CHECK(set.Parse(Name(slot), slot.text).ok());
    PERGOLA_FUZZ_CHECK(set.Parse("two", "<a href=\"{{.A}}{{.B}}\">").ok());
    return set;
  }();
  return kSet;
}

std::string_view Between(std::string_view page, std::string_view before, std::string_view after) {
  PERGOLA_FUZZ_CHECK(page.starts_with(before) && page.ends_with(after) &&
                     page.size() >= before.size() + after.size());
  return page.substr(before.size(), page.size() - before.size() - after.size());
}

void CheckSlots(std::string_view value) {
  const pergola::tmpl::TemplateSet& set = SlotTemplates();
  for (const Slot& slot : kSlots) {
    std::string page;
    PERGOLA_FUZZ_CHECK(set.Execute(Name(slot), Value(value), page).ok());
    slot.check(Between(page, slot.before, slot.after), value);
  }
  // Two values at the start of a URL are checked each, so together they cannot run script.
  std::size_t cut = value.empty() ? 0 : static_cast<unsigned char>(value[0]) % value.size();
  Value::Map halves{{"A", value.substr(0, cut)}, {"B", value.substr(cut)}};
  std::string page;
  PERGOLA_FUZZ_CHECK(set.Execute("two", Value(std::move(halves)), page).ok());
  std::optional<std::string> url = DecodeHtml(Between(page, "<a href=\"", "\">"));
  PERGOLA_FUZZ_CHECK(url.has_value() && BrowserCannotRunScript(*url));
}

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

constexpr std::string_view kTrustedHtml = "<i>safe</i>";

// Without "<" the templates never leave HTML text, where every value is escaped: each byte of
// markup on the page comes from the templates, or from the trusted HTML value. (A check for
// the data's markup as a whole would not hold: template text and empty actions can spell it.)
void CheckPage(std::string_view input, std::string page) {
  if (input.find('<') != std::string_view::npos) return;
  for (std::size_t at; (at = page.find(kTrustedHtml)) != std::string::npos;) {
    page.erase(at, kTrustedHtml.size());
  }
  for (char c : std::string_view("<>\"'")) {
    if (input.find(c) == std::string_view::npos) {
      PERGOLA_FUZZ_CHECK(page.find(c) == std::string::npos);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckEscapers(input);
  CheckSlots(input);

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
  CheckPage(input, out.substr(4));
  return 0;
}
