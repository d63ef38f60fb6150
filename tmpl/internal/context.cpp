#include "tmpl/internal/context.hpp"

#include <array>

#include "base/ascii.hpp"

namespace pergola::tmpl::internal {
namespace {

// Attributes whose value is a URL, lower case: HTML's URL attributes with those of older HTML
// and of microdata. Unknown names that contain "src", "uri" or "url" count as URLs too, so a
// new URL attribute errs toward the stricter escaping.
constexpr std::array<std::string_view, 22> kUrlAttributes = {
    "action",   "archive",  "background", "cite",     "classid",  "codebase",
    "data",     "dynsrc",   "formaction", "href",     "icon",     "longdesc",
    "lowsrc",   "manifest", "ping",       "poster",   "profile",  "src",
    "usemap",   "xmlns",    "itemtype",   "itemid",
};

std::string_view StateName(State state) {
  switch (state) {
    case State::kText: return "HTML text";
    case State::kTagName: return "tag name";
    case State::kTag: return "tag";
    case State::kAttrName: return "attribute name";
    case State::kAfterName: return "after attribute name";
    case State::kBeforeValue: return "before attribute value";
    case State::kHtmlComment: return "HTML comment";
    case State::kRcdata: return "RCDATA text";
    case State::kAttr: return "attribute value";
    case State::kUrl: return "URL";
    case State::kSrcset: return "srcset";
    case State::kJs: return "JavaScript";
    case State::kJsDqString: return "JavaScript \"string\"";
    case State::kJsSqString: return "JavaScript 'string'";
    case State::kJsTemplate: return "JavaScript template literal";
    case State::kJsRegexp: return "JavaScript regular expression";
    case State::kJsBlockComment: return "JavaScript block comment";
    case State::kJsLineComment: return "JavaScript line comment";
    case State::kCss: return "CSS";
    case State::kCssDqString: return "CSS \"string\"";
    case State::kCssSqString: return "CSS 'string'";
    case State::kCssBlockComment: return "CSS block comment";
    case State::kCssLineComment: return "CSS line comment";
  }
  return "?";
}

// Moves a context that stands between attributes to the one that an attribute name gives, so
// that "<a {{if .X}}checked{{end}}" joins.
Context Nudge(Context c) {
  if (c.state == State::kTag || c.state == State::kAfterName) {
    c.state = State::kAttrName;
  } else if (c.state == State::kBeforeValue) {
    c.delim = Delim::kSpaceOrTagEnd;
    c.state = ValueState(c.attr);
  }
  return c;
}

}  // namespace

State ValueState(AttrType attr) {
  switch (attr) {
    case AttrType::kNone: return State::kAttr;
    case AttrType::kScript: return State::kJs;
    case AttrType::kStyle: return State::kCss;
    case AttrType::kUrl: return State::kUrl;
    case AttrType::kSrcset: return State::kSrcset;
  }
  return State::kAttr;
}

AttrType AttrTypeOf(std::string_view raw_name) {
  std::string name = base::ToLower(raw_name);
  std::string_view n = name;
  // Scripts often copy "data-href" into a link, and "xlink:href" is a link in SVG, so the
  // "data-" and namespace prefixes do not make a name harmless; "xmlns" names a namespace URL.
  if (n.starts_with("data-")) n.remove_prefix(5);
  if (std::size_t colon = n.find(':'); colon != std::string_view::npos) {
    if (n.substr(0, colon) == "xmlns") return AttrType::kUrl;
    n.remove_prefix(colon + 1);
  }
  // Event handler attributes ("onclick") hold script; any name starting with "on" is taken
  // as one, since new handlers keep being added.
  if (n.starts_with("on")) return AttrType::kScript;
  if (n == "style") return AttrType::kStyle;
  if (n == "srcset" || n == "imagesrcset") return AttrType::kSrcset;
  for (std::string_view url : kUrlAttributes) {
    if (n == url) return AttrType::kUrl;
  }
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos) {
    return AttrType::kUrl;
  }
  return AttrType::kNone;
}

std::string Describe(const Context& c) {
  std::string out = "{";
  out += StateName(c.state);
  if (c.delim == Delim::kDoubleQuote) out += ", in \"quotes\"";
  if (c.delim == Delim::kSingleQuote) out += ", in 'quotes'";
  if (c.delim == Delim::kSpaceOrTagEnd) out += ", unquoted";
  if (c.state == State::kUrl) {
    constexpr std::string_view kParts[] = {"", ", before the query", ", in the query",
                                           ", part unknown", ", before the query"};
    out += kParts[static_cast<int>(c.url_part)];
  }
  if (c.state == State::kJs && c.js_slash == JsSlash::kUnknown) out += ", \"/\" ambiguous";
  constexpr std::string_view kElements[] = {"", ", in <script>", ", in <style>", ", in <textarea>",
                                            ", in <title>"};
  out += kElements[static_cast<int>(c.element)];
  out += "}";
  return out;
}

namespace {

// Two different URL parts. Before the query, a path begun by text and one begun by values alone
// join as the latter: checking the next value's scheme as well is safe after either.
UrlPart JoinUrlParts(UrlPart a, UrlPart b) {
  auto is = [&](UrlPart x, UrlPart y) { return (a == x && b == y) || (a == y && b == x); };
  if (is(UrlPart::kPreQuery, UrlPart::kAfterLeadingValue)) return UrlPart::kAfterLeadingValue;
  return UrlPart::kUnknown;
}

}  // namespace

Joined Join(const Context& a, const Context& b) {
  if (a == b) return {a, true};
  Context a2 = a;
  Context b2 = b;
  if (a2.url_part != b2.url_part) {
    a2.url_part = b2.url_part = JoinUrlParts(a2.url_part, b2.url_part);
  }
  if (a2.js_slash != b2.js_slash) a2.js_slash = b2.js_slash = JsSlash::kUnknown;
  if (a2 == b2) return {a2, true};
  a2 = Nudge(a2);
  b2 = Nudge(b2);
  if (a2 == b2) return {a2, true};
  return {a, false};
}

}  // namespace pergola::tmpl::internal
