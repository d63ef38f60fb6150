#include "tmpl/internal/transition.hpp"

#include <array>
#include <utility>

#include "base/ascii.hpp"
#include "tmpl/internal/content_transition.hpp"
#include "tmpl/internal/literal.hpp"

namespace pergola::tmpl::internal {
namespace {

bool IsTagNameChar(char c) { return base::IsAlpha(c) || base::IsDigit(c) || c == '-' || c == ':'; }
// White space, "/", ">" and "=" end an attribute name (HTML standard, 13.2.5 Tokenization, the
// attribute name state); every other byte, quotes and "<" among them, is part of it.
bool IsAttrNameEnd(char c) { return base::IsSpace(c) || c == '=' || c == '>' || c == '/'; }

Element ElementOf(std::string_view tag) {
  if (base::EqualsIgnoreCase(tag, "script")) return Element::kScript;
  if (base::EqualsIgnoreCase(tag, "style")) return Element::kStyle;
  if (base::EqualsIgnoreCase(tag, "textarea")) return Element::kTextarea;
  if (base::EqualsIgnoreCase(tag, "title")) return Element::kTitle;
  return Element::kNone;
}

std::string_view ElementName(Element e) {
  switch (e) {
    case Element::kScript: return "script";
    case Element::kStyle: return "style";
    case Element::kTextarea: return "textarea";
    case Element::kTitle: return "title";
    case Element::kNone: break;
  }
  return "";
}

// The context of an attribute value of type `attr` as its first byte begins.
Context ValueContext(Context c, Delim delim) {
  c.delim = delim;
  c.url_part = UrlPart::kNone;
  c.js_slash = JsSlash::kRegexp;
  c.css_url = false;
  c.css_url_quote = 0;
  c.state = ValueState(c.attr);
  return c;
}

// Back inside the tag after an attribute value, or after an end tag's name.
Context TagContext(Element element) {
  Context c;
  c.state = State::kTag;
  c.element = element;
  return c;
}

class Machine {
 public:
  explicit Machine(std::string& out) : out_(out) {}

  base::Result<Context> Run(Context c, std::string_view s) {
    if (c.state == State::kTagName) return base::Status::Error("action inside a tag name");
    if (c.state == State::kAttrName && !s.empty() && !IsAttrNameEnd(s[0])) {
      return base::Status::Error("attribute name split by an action");
    }
    while (!s.empty()) {
      std::size_t used = 0;
      base::Status status = Step(c, s, used);
      if (!status.ok()) return status;
      s.remove_prefix(used);
    }
    return c;
  }

 private:
  base::Status Step(Context& c, std::string_view s, std::size_t& used) {
    if (c.delim != Delim::kNone) return StepAttrValue(c, s, used);
    if (c.element != Element::kNone && c.state != State::kTag && c.state != State::kAttrName &&
        c.state != State::kAfterName && c.state != State::kBeforeValue) {
      return StepElementContent(c, s, used);
    }
    used = s.size();
    switch (c.state) {
      case State::kText: StepText(c, s, used); return base::Status();
      case State::kHtmlComment: StepHtmlComment(c, s, used); return base::Status();
      case State::kTag: StepTag(c, s, used); break;
      case State::kAttrName: c.state = State::kAfterName; used = 0; return base::Status();
      case State::kAfterName: StepAfterName(c, s, used); break;
      case State::kBeforeValue: StepBeforeValue(c, s, used); break;
      default: break;
    }
    out_.append(s.substr(0, used));
    return base::Status();
  }

  // Writes what it consumes, except an HTML comment's opening.
  void StepText(Context& c, std::string_view s, std::size_t& used) {
    used = TextStep(c, s);
    if (c.state == State::kHtmlComment) {
      out_.append(s.substr(0, used - 4));
    } else {
      out_.append(s.substr(0, used));
    }
  }

  // HTML text up to the next tag or comment. As in the tokenizer's tag open state (HTML
  // standard, 13.2.5 Tokenization), "<" or "</" opens a tag only before an ASCII letter. Any
  // other "<" is taken as text: where a browser reads "<!" or "<?" as a declaration or a bogus
  // comment, it ends at ">", which no value escaped as text holds. A tag name that reaches the
  // end of the text could still grow through an action ("<scr{{...}}"), so that state refuses
  // actions.
  static std::size_t TextStep(Context& c, std::string_view s) {
    std::size_t lt = s.find('<');
    if (lt == std::string_view::npos) return s.size();
    if (s.substr(lt, 4) == "<!--") {
      c.state = State::kHtmlComment;
      return lt + 4;
    }
    std::size_t name = lt + 1;
    bool end_tag = name < s.size() && s[name] == '/';
    if (end_tag) ++name;
    if (name == s.size()) {  // "<" or "</" right before an action
      c.state = State::kTagName;
      return s.size();
    }
    if (!base::IsAlpha(s[name])) return name;
    std::size_t end = name;
    while (end < s.size() && IsTagNameChar(s[end])) ++end;
    if (end == s.size()) {
      c.state = State::kTagName;
      return s.size();
    }
    c.state = State::kTag;
    c.element = end_tag ? Element::kNone : ElementOf(s.substr(name, end - name));
    return end;
  }

  void StepHtmlComment(Context& c, std::string_view s, std::size_t& used) {
    std::size_t end = s.find("-->");
    if (end == std::string_view::npos) return;  // dropped, as all of the comment is
    used = end + 3;
    c.state = State::kText;
  }

  // Between attributes. "/" is skipped as in the self-closing start tag state, and a "=" that
  // starts a name belongs to it (HTML standard, 13.2.5 Tokenization, the before attribute name
  // state). The name's type decides the context of its value.
  void StepTag(Context& c, std::string_view s, std::size_t& used) {
    std::size_t i = 0;
    while (i < s.size() && (base::IsSpace(s[i]) || s[i] == '/')) ++i;
    if (i == s.size()) return;
    if (s[i] == '>') {
      used = i + 1;
      c = ContentContext(c.element);
      return;
    }
    std::size_t end = i + 1;  // a leading "=" belongs to the name
    while (end < s.size() && !IsAttrNameEnd(s[end])) ++end;
    c.attr = AttrTypeOf(s.substr(i, end - i));
    c.state = end == s.size() ? State::kAttrName : State::kAfterName;
    used = end;
  }

  static Context ContentContext(Element element) {
    Context c;
    c.element = element;
    switch (element) {
      case Element::kScript: c.state = State::kJs; break;
      case Element::kStyle: c.state = State::kCss; break;
      case Element::kTextarea:
      case Element::kTitle: c.state = State::kRcdata; break;
      case Element::kNone: break;
    }
    return c;
  }

  void StepAfterName(Context& c, std::string_view s, std::size_t& used) {
    std::size_t i = 0;
    while (i < s.size() && base::IsSpace(s[i])) ++i;
    if (i == s.size()) return;
    used = i;
    if (s[i] == '=') {
      used = i + 1;
      c.state = State::kBeforeValue;
    } else {
      c.state = State::kTag;
      c.attr = AttrType::kNone;
    }
  }

  // After "=": a quote opens a quoted value, ">" ends the tag with the value missing, and any
  // other byte begins an unquoted value (HTML standard, 13.1.2.3 Attributes; 13.2.5
  // Tokenization, the before attribute value state).
  void StepBeforeValue(Context& c, std::string_view s, std::size_t& used) {
    std::size_t i = 0;
    while (i < s.size() && base::IsSpace(s[i])) ++i;
    if (i == s.size()) return;
    used = i;
    if (s[i] == '>') {
      c.state = State::kTag;
      c.attr = AttrType::kNone;
    } else if (s[i] == '"' || s[i] == '\'') {
      used = i + 1;
      c = ValueContext(c, s[i] == '"' ? Delim::kDoubleQuote : Delim::kSingleQuote);
    } else {
      c = ValueContext(c, Delim::kSpaceOrTagEnd);
    }
  }

  // Inside an attribute value: the content's context follows the value with its character
  // references decoded, the bytes are written as they are. A browser decodes the references
  // before the script, style or URL sees the value (HTML standard, 13.2.5 Tokenization, the
  // attribute value states), so "&quot;" inside onclick="..." opens a JavaScript string. A
  // quoted value ends at its quote, an unquoted one at white space or ">".
  base::Status StepAttrValue(Context& c, std::string_view s, std::size_t& used) {
    std::size_t end = c.delim == Delim::kDoubleQuote   ? s.find('"')
                      : c.delim == Delim::kSingleQuote ? s.find('\'')
                                                       : s.find_first_of(" \t\n\f\r>");
    std::string_view value = s.substr(0, end);
    if (c.state != State::kAttr && c.state != State::kSrcset) {
      std::string decoded = DecodeEntities(value);
      std::string_view rest = decoded;
      while (!rest.empty()) {
        std::size_t step = 0;
        if (base::Status status = StepContent(c, rest, step); !status.ok()) return status;
        rest.remove_prefix(step);
      }
    }
    out_.append(value);
    if (end == std::string_view::npos) {
      used = s.size();
      return base::Status();
    }
    bool quoted = c.delim != Delim::kSpaceOrTagEnd;
    if (quoted) out_ += s[end];
    used = quoted ? end + 1 : end;
    c = TagContext(c.element);
    return base::Status();
  }

  // Content of <script>, <style>, <title> or <textarea>: it runs to the element's end tag,
  // whatever the state inside it, "</" and the name in any case followed by white space, "/"
  // or ">" (HTML standard, 13.1.2.6 Restrictions on the contents of raw text and escapable raw
  // text elements). So "</script>" inside a JavaScript string still ends the script. Title
  // and textarea content is text with references (RCDATA), where no state is followed.
  base::Status StepElementContent(Context& c, std::string_view s, std::size_t& used) {
    std::string_view name = ElementName(c.element);
    std::size_t end = std::string_view::npos;
    for (std::size_t at = s.find("</"); at != std::string_view::npos; at = s.find("</", at + 1)) {
      std::size_t after = at + 2 + name.size();
      if (after <= s.size() && base::EqualsIgnoreCase(s.substr(at + 2, name.size()), name) &&
          (after == s.size() || IsAttrNameEnd(s[after]))) {
        end = at;
        break;
      }
    }
    std::string_view content = s.substr(0, end);
    if (c.state != State::kRcdata) {
      while (!content.empty()) {
        std::size_t step = 0;
        if (base::Status status = StepContent(c, content, step); !status.ok()) return status;
        content.remove_prefix(step);
      }
    }
    if (end == std::string_view::npos) {
      out_.append(s);
      used = s.size();
      return base::Status();
    }
    used = end + 2 + name.size();
    out_.append(s.substr(0, used));
    c = TagContext(Element::kNone);
    return base::Status();
  }

  std::string& out_;
};

struct NamedReference {
  std::string_view name;
  char value;
};

// References that decode to ASCII punctuation, which can change the context of JavaScript, CSS
// or a URL; any other reference stands for a character that changes nothing (HTML standard,
// 13.5 Named character references).
constexpr std::array<NamedReference, 44> kNamedReferences = {{
    {"quot", '"'},  {"QUOT", '"'},   {"apos", '\''},  {"amp", '&'},     {"AMP", '&'},
    {"lt", '<'},    {"LT", '<'},     {"gt", '>'},     {"GT", '>'},      {"lpar", '('},
    {"rpar", ')'},  {"sol", '/'},    {"bsol", '\\'}, {"ast", '*'},     {"midast", '*'},
    {"grave", '`'}, {"DiacriticalGrave", '`'},        {"lsqb", '['},    {"lbrack", '['},
    {"rsqb", ']'},  {"rbrack", ']'}, {"lcub", '{'},   {"lbrace", '{'},  {"rcub", '}'},
    {"rbrace", '}'}, {"colon", ':'}, {"semi", ';'},   {"comma", ','},   {"period", '.'},
    {"excl", '!'},  {"quest", '?'},  {"num", '#'},    {"dollar", '$'},  {"percnt", '%'},
    {"equals", '='}, {"plus", '+'},  {"Hat", '^'},    {"lowbar", '_'},  {"UnderBar", '_'},
    {"verbar", '|'}, {"vert", '|'},  {"VerticalLine", '|'},           {"NewLine", '\n'},
    {"Tab", '\t'},
}};

// Decodes the reference at text[i] ('&'); returns the bytes it used, 0 when it is none.
std::size_t DecodeReference(std::string_view text, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  if (j < text.size() && text[j] == '#') {
    bool hex = j + 1 < text.size() && (text[j + 1] == 'x' || text[j + 1] == 'X');
    j += hex ? 2 : 1;
    char32_t code = 0;
    std::size_t digits = 0;
    while (j < text.size() && (hex ? base::IsHexDigit(text[j]) : base::IsDigit(text[j]))) {
      if (code < 0x110000) code = code * (hex ? 16 : 10) + base::HexValue(text[j]);
      ++j;
      ++digits;
    }
    if (digits == 0) return 0;
    if (j < text.size() && text[j] == ';') ++j;
    AppendUtf8(out, code == 0 ? 0xFFFD : code);
    return j - i;
  }
  while (j < text.size() && (base::IsAlpha(text[j]) || base::IsDigit(text[j]))) ++j;
  std::string_view name = text.substr(i + 1, j - i - 1);
  bool terminated = j < text.size() && text[j] == ';';
  for (const NamedReference& ref : kNamedReferences) {
    // Only the oldest references are decoded without their ";" (the legacy forms of the
    // named references table).
    bool legacy = name == "quot" || name == "amp" || name == "lt" || name == "gt" ||
                  name == "QUOT" || name == "AMP" || name == "LT" || name == "GT";
    if (ref.name == name && (terminated || legacy)) {
      out += ref.value;
      return j - i + (terminated ? 1 : 0);
    }
  }
  if (!terminated || name.empty()) return 0;
  out += 'x';
  return j - i + 1;
}

}  // namespace

base::Result<Context> Transition(Context context, std::string_view text, std::string& out) {
  return Machine(out).Run(context, text);
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (std::size_t used = DecodeReference(text, i, out); used > 0) {
        i += used - 1;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace pergola::tmpl::internal
