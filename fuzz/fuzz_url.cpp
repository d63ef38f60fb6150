// The URL helpers on any text: percent decoding, lexical path cleaning, the escaping of a path
// for log lines, the split of a request target and the Host check. Cleaned paths are compared
// with a plain element-stack model; a cleaned rooted path must never climb above the root,
// whatever escapes spelled it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "http/internal/char_class.hpp"
#include "http/url.hpp"

namespace {

using pergola::http::CleanPath;
using pergola::http::IsValidHostPort;
using pergola::http::PercentDecode;
using pergola::http::SplitRequestTarget;
using pergola::http::TargetForm;
using pergola::http::TargetParts;

std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> elements;
  while (!path.empty()) {
    std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) elements.push_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return elements;
}

// What CleanPath must give, by a different route: a stack of the path's elements.
std::string CleanPathModel(std::string_view path) {
  bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> stack;
  for (std::string_view element : Elements(path)) {
    if (element == ".") continue;
    if (element != "..") {
      stack.push_back(element);
    } else if (!stack.empty() && stack.back() != "..") {
      stack.pop_back();
    } else if (!rooted) {
      stack.push_back(element);
    }
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < stack.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(stack[i]);
  }
  return out.empty() ? "." : out;
}

void CheckCleanPath(std::string_view path) {
  std::string cleaned = CleanPath(path);
  PERGOLA_FUZZ_CHECK(cleaned == CleanPathModel(path));
  PERGOLA_FUZZ_CHECK(CleanPath(cleaned) == cleaned);
  PERGOLA_FUZZ_CHECK(cleaned.size() <= std::max<std::size_t>(path.size(), 1));
  bool rooted = !path.empty() && path[0] == '/';
  PERGOLA_FUZZ_CHECK(cleaned.starts_with('/') == rooted);
  PERGOLA_FUZZ_CHECK(cleaned.find("//") == std::string::npos);
  PERGOLA_FUZZ_CHECK(cleaned == "/" || cleaned == "." || !cleaned.ends_with('/'));
  bool past_leading_dots = false;  // a relative result keeps ".." only at its front
  for (std::string_view element : Elements(cleaned)) {
    PERGOLA_FUZZ_CHECK(element != "." || cleaned == ".");
    if (element == "..") {
      PERGOLA_FUZZ_CHECK(!rooted && !past_leading_dots);
    } else {
      past_leading_dots = true;
    }
  }
}

// Every byte as "%XX": the one spelling that PercentDecode must turn back into `bytes`.
std::string EscapeEveryByte(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    escaped += {'%', kHex[byte >> 4], kHex[byte & 15]};
  }
  return escaped;
}

void CheckPercentDecode(std::string_view text) {
  std::optional<std::string> decoded = PercentDecode(text, false);
  std::optional<std::string> form_value = PercentDecode(text, true);
  PERGOLA_FUZZ_CHECK(decoded.has_value() == form_value.has_value());
  if (!decoded) return;
  PERGOLA_FUZZ_CHECK(decoded->size() == form_value->size());
  std::size_t escapes = (text.size() - decoded->size()) / 2;
  PERGOLA_FUZZ_CHECK(decoded->size() + 2 * escapes == text.size());
  if (text.find('%') == std::string_view::npos) PERGOLA_FUZZ_CHECK(*decoded == text);
  PERGOLA_FUZZ_CHECK(PercentDecode(EscapeEveryByte(*decoded), false) == decoded);
}

// A path as it goes into a log line: no control byte is left to end or forge a line, and where
// the path held no "%" of its own, decoding gives it back.
void CheckEscapeControlBytes(std::string_view path) {
  std::string escaped = pergola::http::EscapeControlBytes(path);
  std::size_t controls = 0;
  for (char c : path) controls += pergola::http::internal::IsControl(c) ? 1 : 0;
  PERGOLA_FUZZ_CHECK(escaped.size() == path.size() + 2 * controls);
  for (char c : escaped) PERGOLA_FUZZ_CHECK(!pergola::http::internal::IsControl(c));
  if (path.find('%') == std::string_view::npos) {
    PERGOLA_FUZZ_CHECK(PercentDecode(escaped, false) == path);
  }
}

// The views must lie inside the target, and the parts put back together must give it.
bool Within(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

void CheckTargetParts(std::string_view target, bool is_connect, const TargetParts& parts) {
  PERGOLA_FUZZ_CHECK(Within(parts.authority, target) && Within(parts.path, target) &&
                     Within(parts.query, target));
  std::string_view after_path = target.substr(target.size() - parts.query.size());
  switch (parts.form) {
    case TargetForm::kOrigin:
      PERGOLA_FUZZ_CHECK(target[0] == '/' && parts.authority.empty());
      PERGOLA_FUZZ_CHECK(target.starts_with(parts.path));
      PERGOLA_FUZZ_CHECK(parts.path.find('?') == std::string_view::npos);
      PERGOLA_FUZZ_CHECK(target.size() == parts.path.size() ||
                         (target[parts.path.size()] == '?' && parts.query == after_path));
      break;
    case TargetForm::kAsterisk:
      PERGOLA_FUZZ_CHECK(target == "*" && parts.path == "*");
      break;
    case TargetForm::kAuthority:
      PERGOLA_FUZZ_CHECK(is_connect && parts.authority == target && IsValidHostPort(target));
      PERGOLA_FUZZ_CHECK(!target.ends_with(':') && target.find(':') != std::string_view::npos);
      break;
    case TargetForm::kAbsolute: {
      PERGOLA_FUZZ_CHECK(!is_connect && !parts.authority.empty());
      PERGOLA_FUZZ_CHECK(IsValidHostPort(parts.authority));
      std::size_t authority_at = static_cast<std::size_t>(parts.authority.data() - target.data());
      PERGOLA_FUZZ_CHECK(target.substr(0, authority_at).ends_with("://"));
      std::string_view rest = target.substr(authority_at + parts.authority.size());
      PERGOLA_FUZZ_CHECK(rest.starts_with(parts.path) &&
                         (parts.path.empty() || parts.path[0] == '/'));
      rest.remove_prefix(parts.path.size());
      PERGOLA_FUZZ_CHECK(rest.empty() || (rest[0] == '?' && parts.query == rest.substr(1)));
      break;
    }
  }
}

void CheckSplitRequestTarget(std::string_view target) {
  std::optional<TargetParts> plain = SplitRequestTarget(target, false);
  std::optional<TargetParts> connect = SplitRequestTarget(target, true);
  if (plain) CheckTargetParts(target, false, *plain);
  if (connect) CheckTargetParts(target, true, *connect);
  bool by_method = (plain && plain->form == TargetForm::kAbsolute) ||
                   (connect && connect->form == TargetForm::kAuthority);
  if (!by_method) PERGOLA_FUZZ_CHECK(plain.has_value() == connect.has_value());
  // The path as the server uses it: decoded, then cleaned, stays under the root.
  if (plain && plain->form == TargetForm::kOrigin) {
    if (std::optional<std::string> path = PercentDecode(plain->path, false)) {
      std::string cleaned = CleanPath(*path);
      PERGOLA_FUZZ_CHECK(cleaned.starts_with('/'));
      for (std::string_view element : Elements(cleaned)) PERGOLA_FUZZ_CHECK(element != "..");
    }
  }
}

// A valid Host value with a port is a CONNECT target, and any non-empty one names the host of
// an absolute target.
void CheckHostPort(std::string_view text) {
  if (text.empty() || !IsValidHostPort(text)) return;
  std::string absolute = "http://" + std::string(text) + "/";
  std::optional<TargetParts> parts = SplitRequestTarget(absolute, false);
  PERGOLA_FUZZ_CHECK(parts && parts->authority == text && parts->path == "/");
  bool has_port = text.back() != ':' && text.back() != ']' &&
                  text.find(':', text.starts_with('[') ? text.find(']') : 0) != std::string::npos;
  std::optional<TargetParts> connect = SplitRequestTarget(text, true);
  PERGOLA_FUZZ_CHECK((connect && connect->form == TargetForm::kAuthority) == has_port);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckCleanPath(text);
  CheckPercentDecode(text);
  CheckSplitRequestTarget(text);
  CheckHostPort(text);
  if (std::optional<std::string> decoded = PercentDecode(text, false)) {
    CheckCleanPath(*decoded);
    CheckEscapeControlBytes(*decoded);
  }
  return 0;
}
