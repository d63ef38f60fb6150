/*
 * Parses a Content-Type style media type. The text before the first ';' is trimmed, lower-cased
 * and checked as a token or token/token, and ParamScanner then reads the parameters into RawParam
 * records. HasDuplicate rejects repeated raw names. JoinParams groups the RFC 2231 pieces (plain,
 * extended "name*", numbered segments) by base name, decodes them through Resolve, and yields
 * pairs in order of first appearance. FormMediaType runs the same scanner more loosely, only to
 * spot duplicates.
 */
#include "web/forms/media_type.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <tuple>

#include "base/ascii.hpp"
#include "http/url.hpp"

namespace pergola::web {
namespace {

// RFC 2045 5.1: a token is any printable ASCII byte except the tspecials.
bool IsTokenChar(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

struct RawParam {
  std::string name;  // lower-cased, with any RFC 2231 "*" suffix
  std::string value;
};

// Walks the text after the type, parameter by parameter.
class ParamScanner {
 public:
  explicit ParamScanner(std::string_view text) : text_(text) {}

  // Reads the next parameter into `param`. Returns false at the end (done() then tells whether
  // the end was clean) or on a malformed parameter.
  bool Next(RawParam& param) {
    // The scanner is given the text from the first ';' on, so every parameter must be preceded by
    // ';'; anything else after blanks ends the scan as malformed.
    SkipBlanks();
    if (pos_ == text_.size()) return Finish(true);
    if (text_[pos_] != ';') return Finish(false);
    ++pos_;
    SkipBlanks();
    if (pos_ == text_.size()) return Finish(true);  // a trailing ";"
    std::string_view name = Token();
    SkipBlanks();
    if (name.empty() || pos_ == text_.size() || text_[pos_] != '=') return Finish(false);
    ++pos_;
    SkipBlanks();
    param.name = base::ToLower(name);
    if (pos_ < text_.size() && text_[pos_] == '"') {
      if (!QuotedString(param.value)) return Finish(false);
    } else {
      std::string_view value = Token();
      // An unquoted value must be a non-empty token, while a quoted one may be empty, as in
      // name="".
      if (value.empty()) return Finish(false);
      param.value = std::string(value);
    }
    return true;
  }

  bool clean() const { return clean_; }

 private:
  bool Finish(bool clean) {
    clean_ = clean;
    return false;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && base::IsBlank(text_[pos_])) ++pos_;
  }

  std::string_view Token() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsTokenChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // RFC 822 quoted-string. A backslash escapes only '"' and '\': browsers send file names such
  // as "C:\dir\a.txt" without escaping them, and those must survive.
  bool QuotedString(std::string& out) {
    // Skips the opening quote. For the text "a\"b" the result is a"b, while "C:\dir" keeps its
    // backslash because the backslash is followed by d.
    ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\r' || c == '\n' || c == '\0') return false;
      if (c == '\\' && pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\\')) {
        c = text_[pos_++];
      }
      out.push_back(c);
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  bool clean_ = false;
};

// Compares full raw names with star suffixes, so title and title* are no duplicates here; after
// sorting, any repeat sits next to its twin.
bool HasDuplicate(const std::vector<RawParam>& params) {
  std::vector<std::string_view> names;
  names.reserve(params.size());
  for (const RawParam& param : params) names.push_back(param.name);
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// `type` or `type/subtype`, both tokens.
bool IsValidType(std::string_view type) {
  std::size_t slash = type.find('/');
  std::string_view main = type.substr(0, slash);
  // Without a slash the subtype is set to a valid token, so only the main part is checked: "text"
  // passes, "text/" fails on its empty subtype, and "a/b/c" fails because '/' is a tspecial.
  std::string_view sub = slash == std::string_view::npos ? "x" : type.substr(slash + 1);
  auto is_token = [](std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), IsTokenChar);
  };
  return is_token(main) && is_token(sub);
}

// RFC 2231 3: the pieces of an attribute name. "title" -> plain; "title*" -> extended;
// "title*0" / "title*1*" -> a continuation segment (an index without leading zeros).
struct AttributeName {
  std::string base;
  int index = -1;  // -1: not a continuation segment
  bool encoded = false;
};

// Traced cases: title gives base title, plain; title* gives base title, extended; title*1* gives
// segment 1, encoded; title**, title*01 and a name starting with * keep the whole name as a plain
// parameter.
AttributeName SplitAttribute(const std::string& name) {
  AttributeName out{name};
  std::size_t star = name.find('*');
  if (star == std::string::npos || star == 0) return out;
  std::string_view rest = std::string_view(name).substr(star + 1);
  bool encoded = !rest.empty() && rest.back() == '*';
  if (encoded) rest.remove_suffix(1);
  if (rest.empty()) {
    if (!encoded) return {name.substr(0, star), -1, true};  // "title*"
    return out;
  }
  bool digits = std::all_of(rest.begin(), rest.end(), base::IsDigit);
  // At most four digits, so std::stoi cannot overflow and an index stays below 10000, which also
  // bounds the segment vector resized in JoinParams.
  if (!digits || (rest.size() > 1 && rest[0] == '0') || rest.size() > 4) return out;
  return {name.substr(0, star), std::stoi(std::string(rest)), encoded};
}

std::string Latin1ToUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Each Latin-1 byte is its own code point: 0xE9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80
    // | 0x29).
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return out;
}

// Applies the charset of an extended value to its decoded bytes; nullopt for a charset we do
// not read.
std::optional<std::string> ApplyCharset(std::string_view charset, std::string bytes) {
  std::string name = base::ToLower(charset);
  if (name.empty() || name == "utf-8" || name == "us-ascii") return bytes;
  if (name == "iso-8859-1") return Latin1ToUtf8(bytes);
  return std::nullopt;
}

// One parameter's pieces before joining: a plain value, an extended value, segments.
struct ParamParts {
  std::string base;
  std::optional<std::string> plain;
  std::optional<std::string> extended;  // still "charset'lang'%xx"
  std::vector<std::optional<RawParam>> segments;
};

// RFC 2231 4: "charset'language'value"; gives the charset and the still encoded value.
base::Result<std::pair<std::string_view, std::string_view>> SplitExtended(std::string_view text) {
  std::size_t first = text.find('\'');
  // Example: utf-8'en'%41 gives charset utf-8 and value %41. The language between the quotes is
  // dropped, and a value with fewer than two quotes is an error.
  std::size_t second = first == std::string_view::npos ? first : text.find('\'', first + 1);
  if (second == std::string_view::npos) {
    return base::Status::Error("extended parameter value without charset and language");
  }
  return std::pair(text.substr(0, first), text.substr(second + 1));
}

base::Result<std::string> DecodePercent(std::string_view text) {
  std::optional<std::string> bytes = http::PercentDecode(text, false);
  if (!bytes) return base::Status::Error("malformed percent escape in parameter value");
  return std::move(*bytes);
}

base::Result<std::optional<std::string>> DecodeExtended(std::string_view text) {
  auto split = SplitExtended(text);
  if (!split.ok()) return split.status();
  auto bytes = DecodePercent(split->second);
  if (!bytes.ok()) return bytes.status();
  return ApplyCharset(split->first, std::move(*bytes));
}

// Joins continuation segments 0, 1, ... up to the first missing one (RFC 2231 3). The charset
// stands in the first segment when it is encoded.
base::Result<std::optional<std::string>> JoinSegments(const ParamParts& parts) {
  std::string joined;
  std::string_view charset;
  bool any_encoded = false;
  // The loop stops at the first empty slot, so with segments 0 and 2 only segment 0 is used.
  for (std::size_t i = 0; i < parts.segments.size() && parts.segments[i]; ++i) {
    const RawParam& seg = *parts.segments[i];
    std::string_view text = seg.value;
    // seg.name still holds the raw name, whose trailing '*' marks a percent-encoded segment; other
    // segments are taken as they stand.
    if (seg.name.back() != '*') {
      joined += text;
      continue;
    }
    // Only segment 0 carries charset and language. If it is not encoded, the charset stays empty
    // and ApplyCharset passes the bytes through as it does for UTF-8.
    if (i == 0) {
      auto split = SplitExtended(text);
      if (!split.ok()) return split.status();
      std::tie(charset, text) = *split;
    }
    any_encoded = true;
    auto bytes = DecodePercent(text);
    if (!bytes.ok()) return bytes.status();
    joined += *bytes;
  }
  if (!any_encoded) return std::optional<std::string>(std::move(joined));
  return ApplyCharset(charset, std::move(joined));
}

base::Result<std::optional<std::string>> Resolve(const ParamParts& parts) {
  // An extended value wins over segments, which win over a plain value: title="a"; title*=utf-8''b
  // resolves to b.
  if (parts.extended) return DecodeExtended(*parts.extended);
  if (!parts.segments.empty() && parts.segments[0]) return JoinSegments(parts);
  return parts.plain;
}

base::Result<std::vector<std::pair<std::string, std::string>>> JoinParams(
    std::vector<RawParam> raw) {
  std::vector<ParamParts> all;
  // Maps each base name to its slot in `all`, so the pieces of one parameter meet while the output
  // keeps the order in which base names first appeared.
  std::map<std::string, std::size_t, std::less<>> index;
  for (RawParam& param : raw) {
    AttributeName attr = SplitAttribute(param.name);
    auto [slot, is_new] = index.try_emplace(attr.base, all.size());
    if (is_new) all.push_back({attr.base, {}, {}, {}});
    ParamParts& parts = all[slot->second];
    if (attr.index >= 0) {
      if (parts.segments.size() <= static_cast<std::size_t>(attr.index)) {
        parts.segments.resize(attr.index + 1);
      }
      parts.segments[attr.index] = std::move(param);
    } else if (attr.encoded) {
      parts.extended = std::move(param.value);
    } else {
      parts.plain = std::move(param.value);
    }
  }
  std::vector<std::pair<std::string, std::string>> out;
  for (const ParamParts& parts : all) {
    auto value = Resolve(parts);
    if (!value.ok()) return value.status();
    // A parameter that resolves to nullopt is dropped without error: one in an unread charset, or
    // one with only segments after 0 and no plain value.
    if (*value) out.emplace_back(parts.base, std::move(**value));
  }
  return out;
}

}  // namespace

// Linear search by exact bytes. Names from ParseMediaType are lower case, so a mixed-case `name`
// never matches them.
const std::string* MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

base::Result<MediaType> ParseMediaType(std::string_view text) {
  std::size_t semicolon = text.find(';');
  std::string type = base::ToLower(base::Trim(text.substr(0, semicolon)));
  if (!IsValidType(type)) return base::Status::Error("malformed media type");
  std::vector<RawParam> raw;
  if (semicolon != std::string_view::npos) {
    ParamScanner scanner(text.substr(semicolon));
    // A fresh RawParam is needed each round because QuotedString appends to param.value and the
    // previous one was moved from.
    for (RawParam param; scanner.Next(param); param = RawParam{}) raw.push_back(std::move(param));
    if (!scanner.clean()) return base::Status::Error("malformed media type parameter");
  }
  if (HasDuplicate(raw)) return base::Status::Error("duplicate media type parameter");
  auto params = JoinParams(std::move(raw));
  if (!params.ok()) return params.status();
  return MediaType{std::move(type), std::move(*params)};
}

std::string FormMediaType(std::string_view content_type) {
  // Unlike ParseMediaType, this neither validates the type nor fails on malformed parameters,
  // which only stop the scan: text/plain; bad gives text/plain. A repeated name, as in a=1; A=2,
  // gives an empty string.
  if (base::Trim(content_type).empty()) return "application/octet-stream";
  std::size_t semicolon = content_type.find(';');
  if (semicolon != std::string_view::npos) {
    std::vector<RawParam> raw;
    ParamScanner scanner(content_type.substr(semicolon));
    for (RawParam param; scanner.Next(param); param = RawParam{}) raw.push_back(std::move(param));
    if (HasDuplicate(raw)) return "";
  }
  return base::ToLower(base::Trim(content_type.substr(0, semicolon)));
}

}  // namespace pergola::web
