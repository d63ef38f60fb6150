#include "tmpl/internal/content_transition.hpp"

#include <array>

#include "base/ascii.hpp"

namespace pergola::tmpl::internal {
namespace {

bool IsJsWordChar(char c) {
  return base::IsAlpha(c) || base::IsDigit(c) || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Words after which a "/" starts a regular expression rather than a division: they expect an
// operand ("return /x/"), where any other word is one ("total / 2").
bool IsRegexpPrecedingKeyword(std::string_view word) {
  constexpr std::array<std::string_view, 14> kWords = {
      "return", "typeof", "instanceof", "in",   "of",   "new",   "delete",
      "void",   "throw",  "case",       "do",   "else", "yield", "await"};
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

// The index of the first of `ends` at or after `from`, skipping backslash escapes.
std::size_t FindUnescaped(std::string_view text, std::size_t from, std::string_view ends) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (ends.find(text[i]) != std::string_view::npos) {
      return i;
    }
  }
  return std::string_view::npos;
}

// JavaScript outside literals and comments, one token at a time. The hard choice is what a "/"
// starts: ECMAScript reads the same byte with two lexical goals, InputElementDiv where the
// syntax expects an operator and InputElementRegExp where it expects an operand (ECMAScript
// 2023, 12 ECMAScript Language: Lexical Grammar), and only a parser knows which. Without one,
// the last significant token decides, kept in js_slash: after a name, a number, a literal, ")"
// or "]" comes a division; after other punctuation, an operator or a keyword such as
// "return", a regular expression. The rare "if (a) /re/.test(b)" is thus read as divisions;
// an action there gets a JavaScript value's escaping, which cannot end the script either.
// When branches leave it unknown, a "/" is refused rather than guessed.
base::Status StepJs(Context& c, std::string_view s, std::size_t& used) {
  char ch = s[0];
  used = 1;
  switch (ch) {
    case '"': c.state = State::kJsDqString; return base::Status();
    case '\'': c.state = State::kJsSqString; return base::Status();
    case '`': c.state = State::kJsTemplate; return base::Status();
    case '/':
      if (s.size() > 1 && s[1] == '/') {
        c.state = State::kJsLineComment;
        used = 2;
      } else if (s.size() > 1 && s[1] == '*') {
        c.state = State::kJsBlockComment;
        used = 2;
      } else if (c.js_slash == JsSlash::kRegexp) {
        c.state = State::kJsRegexp;
      } else if (c.js_slash == JsSlash::kDivision) {
        c.js_slash = JsSlash::kRegexp;
      } else {
        return base::Status::Error("\"/\" could start a division or a regular expression");
      }
      return base::Status();
    case '<':
      // In classic scripts "<!--" opens a comment to the end of the line (ECMAScript 2023,
      // B.1.1 HTML-like Comments).
      if (s.substr(0, 4) == "<!--") {
        c.state = State::kJsLineComment;
        used = 4;
        return base::Status();
      }
      c.js_slash = JsSlash::kRegexp;
      return base::Status();
    default: break;
  }
  if (base::IsSpace(ch)) return base::Status();
  if (IsJsWordChar(ch)) {
    std::size_t end = 1;
    while (end < s.size() && IsJsWordChar(s[end])) ++end;
    used = end;
    c.js_slash = IsRegexpPrecedingKeyword(s.substr(0, end)) ? JsSlash::kRegexp : JsSlash::kDivision;
    return base::Status();
  }
  if (ch == '.' && s.size() > 1 && base::IsDigit(s[1])) {
    c.js_slash = JsSlash::kDivision;
    return base::Status();
  }
  if ((ch == '+' || ch == '-') && s.size() > 1 && s[1] == ch) {
    used = 2;  // x++ / 2: a postfix operator is followed by a division
    c.js_slash = JsSlash::kDivision;
    return base::Status();
  }
  c.js_slash = (ch == ')' || ch == ']') ? JsSlash::kDivision : JsSlash::kRegexp;
  return base::Status();
}

// Inside a string, template literal or regular expression: up to and with its end, the first
// quote, backquote or "/" that no backslash escapes (ECMAScript 2023, 12.9.4 String Literals,
// 12.9.6 Template Literal Lexical Components). The literal is an operand, so a "/" after it
// is a division.
void StepJsLiteral(Context& c, std::string_view s, std::size_t& used) {
  std::string_view ends = c.state == State::kJsDqString   ? "\""
                          : c.state == State::kJsSqString ? "'"
                          : c.state == State::kJsTemplate ? "`"
                                                          : "/";
  std::size_t end = FindUnescaped(s, 0, ends);
  if (c.state == State::kJsRegexp) {
    // A "/" inside a character class ("[/]") does not end the expression (ECMAScript 2023,
    // 12.9.5 Regular Expression Literals, RegularExpressionClassChars).
    std::size_t i = 0;
    bool in_class = false;
    end = std::string_view::npos;
    for (; i < s.size(); ++i) {
      if (s[i] == '\\') {
        ++i;
      } else if (s[i] == '[') {
        in_class = true;
      } else if (s[i] == ']') {
        in_class = false;
      } else if (s[i] == '/' && !in_class) {
        end = i;
        break;
      }
    }
  }
  if (end == std::string_view::npos) {
    used = s.size();
    return;
  }
  used = end + 1;
  c.state = State::kJs;
  c.js_slash = JsSlash::kDivision;
}

// A block comment ends at "*/", a line comment at the line end (ECMAScript 2023, 12.4
// Comments; CSS Syntax Level 3, 4.3.2 Consume comments). JavaScript also ends lines at U+2028
// and U+2029, which are not looked for: reading on as comment only drops the actions there.
void StepComment(Context& c, std::string_view s, std::size_t& used, State back) {
  bool block = c.state == State::kJsBlockComment || c.state == State::kCssBlockComment;
  std::size_t end = block ? s.find("*/") : s.find_first_of("\n\r");
  if (end == std::string_view::npos) {
    used = s.size();
    return;
  }
  used = end + (block ? 2 : 1);
  c.state = back;
}

// CSS outside strings and comments. CSS has no line comments, but "//" is read as one anyway:
// an action after it is dropped, which is safe whichever way a browser recovers from the
// error. "url(" as a whole word starts a URL (CSS Syntax Level 3, 4.3.4 Consume an ident-like
// token), quoted or not, that runs to its quote or to ")".
void StepCss(Context& c, std::string_view s, std::size_t& used) {
  used = 1;
  if (s.substr(0, 2) == "/*") {
    c.state = State::kCssBlockComment;
    used = 2;
  } else if (s.substr(0, 2) == "//") {
    c.state = State::kCssLineComment;
    used = 2;
  } else if (s[0] == '"') {
    c.state = State::kCssDqString;
  } else if (s[0] == '\'') {
    c.state = State::kCssSqString;
  } else if (s.size() >= 4 && base::EqualsIgnoreCase(s.substr(0, 4), "url(")) {
    std::size_t i = 4;
    while (i < s.size() && base::IsSpace(s[i])) ++i;
    c.state = State::kUrl;
    c.css_url = true;
    c.url_part = UrlPart::kNone;
    c.css_url_quote = 0;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) c.css_url_quote = s[i++];
    used = i;
  } else if (IsJsWordChar(s[0])) {
    while (used < s.size() && IsJsWordChar(s[used])) ++used;  // "myurl(" is no url(
  }
}

// A CSS string ends at its unescaped quote, or at a line end, which makes it a bad string
// (CSS Syntax Level 3, 4.3.5 Consume a string token).
void StepCssString(Context& c, std::string_view s, std::size_t& used) {
  std::size_t end = FindUnescaped(s, 0, c.state == State::kCssDqString ? "\"\n" : "'\n");
  if (end == std::string_view::npos) {
    used = s.size();
    return;
  }
  used = end + 1;
  c.state = State::kCss;
}

// Where text leaves a URL (RFC 3986, 3 Syntax Components): past a "?" or "#" in the query or
// fragment, where a value is encoded whole so that it adds no parameter of its own; past other
// text in the path, where the text began the URL and a value is no longer checked for a
// scheme. Blanks alone begin nothing: a browser strips them (URL Standard, 4.4 URL parsing).
void UpdateUrlPart(Context& c, std::string_view s) {
  if (s.find_first_of("?#") != std::string_view::npos) {
    c.url_part = UrlPart::kQueryOrFragment;
  } else if ((c.url_part == UrlPart::kNone || c.url_part == UrlPart::kAfterLeadingValue) &&
             !base::Trim(s).empty()) {
    c.url_part = UrlPart::kPreQuery;
  }
}

// A URL attribute's value runs to the attribute's end, which the caller finds; a CSS url(...)
// to its quote or, unquoted, to ")" (CSS Syntax Level 3, 4.3.6 Consume a url token).
void StepUrl(Context& c, std::string_view s, std::size_t& used) {
  if (!c.css_url) {
    UpdateUrlPart(c, s);
    used = s.size();
    return;
  }
  std::size_t end = c.css_url_quote ? FindUnescaped(s, 0, std::string_view(&c.css_url_quote, 1))
                                    : FindUnescaped(s, 0, ")");
  UpdateUrlPart(c, s.substr(0, end));
  if (end == std::string_view::npos) {
    used = s.size();
    return;
  }
  used = end + 1;
  c.state = State::kCss;
  c.css_url = false;
  c.css_url_quote = 0;
  c.url_part = UrlPart::kNone;
}

}  // namespace

base::Status StepContent(Context& c, std::string_view s, std::size_t& used) {
  switch (c.state) {
    case State::kJs: return StepJs(c, s, used);
    case State::kJsDqString:
    case State::kJsSqString:
    case State::kJsTemplate:
    case State::kJsRegexp: StepJsLiteral(c, s, used); return base::Status();
    case State::kJsBlockComment:
    case State::kJsLineComment: StepComment(c, s, used, State::kJs); return base::Status();
    case State::kCss: StepCss(c, s, used); return base::Status();
    case State::kCssDqString:
    case State::kCssSqString: StepCssString(c, s, used); return base::Status();
    case State::kCssBlockComment:
    case State::kCssLineComment: StepComment(c, s, used, State::kCss); return base::Status();
    case State::kUrl: StepUrl(c, s, used); return base::Status();
    default: used = s.size(); return base::Status();  // plain attribute value, srcset, RCDATA
  }
}

}  // namespace pergola::tmpl::internal
