#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The HTML context at a point of a template's output, as the escaper follows it through text.
namespace pergola::tmpl::internal {

enum class State : std::uint8_t {
  kText,        // HTML text
  kTagName,     // "<" or "<na" at the end of a text: a tag name may still be growing
  kTag,         // inside a tag, between attributes
  kAttrName,    // inside an attribute name
  kAfterName,   // after an attribute name, before "=" or the next attribute
  kBeforeValue, // after "=", before the value
  kHtmlComment, // <!-- ... -->
  kRcdata,      // content of <title> or <textarea>
  kAttr,        // a plain attribute value
  kUrl,         // a URL: in a URL attribute, or in CSS url(...) (css_url)
  kSrcset,      // a srcset attribute value
  kJs,          // JavaScript outside literals and comments
  kJsDqString,
  kJsSqString,
  kJsTemplate,  // a `...` template literal
  kJsRegexp,
  kJsBlockComment,
  kJsLineComment,
  kCss,
  kCssDqString,
  kCssSqString,
  kCssBlockComment,
  kCssLineComment,
};

// The quote that ends the current attribute value.
enum class Delim : std::uint8_t { kNone, kDoubleQuote, kSingleQuote, kSpaceOrTagEnd };

// Where a URL stands: not started, before "?" or "#", in the query or fragment, or unknown
// (after branches that disagree). kAfterLeadingValue is before the query with only values
// written so far: the scheme may still end in the next value, so that one is checked too.
enum class UrlPart : std::uint8_t {
  kNone,
  kPreQuery,
  kQueryOrFragment,
  kUnknown,
  kAfterLeadingValue,
};

// Whether a "/" in JavaScript starts a regular expression or is a division.
enum class JsSlash : std::uint8_t { kRegexp, kDivision, kUnknown };

// The kind of content of an attribute value, from its name.
enum class AttrType : std::uint8_t { kNone, kScript, kStyle, kUrl, kSrcset };

// The element whose content follows the current tag: its end tag ends the content.
enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle };

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart url_part = UrlPart::kNone;
  JsSlash js_slash = JsSlash::kRegexp;
  AttrType attr = AttrType::kNone;
  Element element = Element::kNone;
  // kUrl inside CSS url(...): the quote of the url, or none ("url(" without a quote).
  char css_url_quote = 0;
  bool css_url = false;

  bool operator==(const Context&) const = default;
};

// The attribute type of a name: on* is script, style is style, srcset, and URL attributes
// (href, src, action, formaction, ...; also xmlns and names containing "url" or "uri");
// "data-" and namespace prefixes are looked through.
AttrType AttrTypeOf(std::string_view name);

// The state of an attribute value whose attribute has type `attr`.
State ValueState(AttrType attr);

// A short readable form for error texts: "{attribute value, double quote, url}".
std::string Describe(const Context& context);

// The context after two branches that end in `a` and `b`: equal contexts, or contexts that
// differ only in the URL part or the meaning of "/" (which become unknown). Otherwise the
// returned context has `ok` false.
struct Joined {
  Context context;
  bool ok;
};
Joined Join(const Context& a, const Context& b);

}  // namespace pergola::tmpl::internal
