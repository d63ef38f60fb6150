/*
 * Splits HTTP request targets into their parts and checks host and port syntax. It also
 * percent-decodes text, escapes control bytes in paths, and cleans paths lexically.
 * SplitRequestTarget sorts a target into origin, asterisk, absolute or authority form. The last
 * two go through SplitHostPort, which the authority form also reaches from IsValidHostPort. The
 * parts are views into the given target, so the target must outlive them. All checks are
 * syntactic: no name is resolved and no address is parsed numerically.
 */
#include "http/url.hpp"

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

struct HostPort {
  std::string_view host;  // brackets kept for an IPv6 address
  std::string_view port;  // digits only; empty when absent or written as a bare ":"
};

// An empty text counts as all digits, so "host:" yields an empty port.
bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (!base::IsDigit(c)) return false;
  }
  return true;
}

// RFC 3986 3.2.2: reg-name / IPv4address, with every "%" starting a pct-encoded octet.
bool IsRegName(std::string_view host) {
  for (std::size_t i = 0; i < host.size(); ++i) {
    if (!internal::IsRegNameChar(host[i])) return false;
    // A "%" needs two hex digits after it: "a%2Fb" passes, while "a%2" fails because i + 2 is not
    // below the size.
    if (host[i] == '%' &&
        !(i + 2 < host.size() && base::IsHexDigit(host[i + 1]) && base::IsHexDigit(host[i + 2]))) {
      return false;
    }
  }
  return true;
}

// The inside of "[...]": hexadecimal digits, ":" and the "." of an embedded IPv4 address.
bool IsIpv6Literal(std::string_view inside) {
  // Only the character set is checked, not the grouping of colons: "[::1]" passes and "[]" fails.
  if (inside.empty()) return false;
  for (char c : inside) {
    if (!base::IsHexDigit(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// Splits "host[:port]" and checks both parts; std::nullopt when either is malformed.
std::optional<HostPort> SplitHostPort(std::string_view text) {
  HostPort parts;
  std::size_t host_end;
  // A bracketed host keeps its brackets: "[::1]:80" gives host "[::1]" and port "80". With "[]"
  // the inside is empty and the split fails.
  if (!text.empty() && text[0] == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || !IsIpv6Literal(text.substr(1, close - 1))) {
      return std::nullopt;
    }
    host_end = close + 1;
  } else {
    // find gives npos when there is no colon, and min clamps that to the size. An empty host, as
    // in ":80", is rejected.
    host_end = std::min(text.find(':'), text.size());
    if (host_end == 0 || !IsRegName(text.substr(0, host_end))) return std::nullopt;
  }
  parts.host = text.substr(0, host_end);
  std::string_view rest = text.substr(host_end);
  if (rest.empty()) return parts;
  // After the host only ":" and digits may follow: "[::1]x" and "a:8x" fail.
  if (rest[0] != ':' || !AllDigits(rest.substr(1))) return std::nullopt;
  parts.port = rest.substr(1);
  return parts;
}

void SplitPathQuery(std::string_view text, TargetParts& parts) {
  // Without "?" the whole text is the path and the query is left untouched. The "?" itself belongs
  // to neither part.
  std::size_t question = text.find('?');
  parts.path = text.substr(0, question);
  if (question != std::string_view::npos) parts.query = text.substr(question + 1);
}

// "scheme://authority[/path][?query]" (RFC 9112 3.2.2). The authority of an absolute target
// must name a host: RFC 9110 4.2.1 makes an empty one invalid.
std::optional<TargetParts> SplitAbsoluteForm(std::string_view target) {
  std::size_t colon = target.find("://");
  if (colon == std::string_view::npos || colon == 0 || !base::IsAlpha(target[0])) {
    return std::nullopt;
  }
  for (char c : target.substr(1, colon - 1)) {
    if (!internal::IsSchemeChar(c)) return std::nullopt;
  }
  std::string_view rest = target.substr(colon + 3);
  std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  TargetParts parts;
  parts.form = TargetForm::kAbsolute;
  parts.authority = rest.substr(0, authority_end);
  if (parts.authority.empty() || !SplitHostPort(parts.authority)) return std::nullopt;
  SplitPathQuery(rest.substr(authority_end), parts);
  return parts;
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string decoded;
  if (!PercentDecodeInto(text, plus_is_space, decoded)) return std::nullopt;
  return decoded;
}

bool PercentDecodeInto(std::string_view text, bool plus_is_space, std::string& out) {
  // Clearing lets one buffer be reused across calls. After a failed decode `out` holds a partial
  // result.
  out.clear();
  // Most paths hold no escape: copied whole.
  std::size_t first = plus_is_space ? text.find_first_of("%+") : text.find('%');
  if (first == std::string_view::npos) {
    out.append(text);
    return true;
  }
  out.reserve(text.size());
  out.append(text.substr(0, first));
  for (std::size_t i = first; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" without two following characters fails: "ab%4" is rejected.
      if (i + 2 >= text.size()) return false;
      int high = base::HexValue(text[i + 1]);
      int low = base::HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // Any byte may come out of the decoding, including "/" from "%2F" or a NUL from "%00".
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(plus_is_space && c == '+' ? ' ' : c);
    }
  }
  return true;
}

std::string EscapeControlBytes(std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    // Bytes 00 to 1F and 7F become "%" plus two uppercase hex digits, so a line feed becomes
    // "%0A". Bytes from 80 up pass through unchanged.
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

bool IsCleanPath(std::string_view path) {
  // A path is clean when it is "/" alone, or has no trailing slash and no empty, "." or ".."
  // element. "a/b" is clean and "/a//b" is not.
  if (path == "/") return true;
  if (path.empty() || path.back() == '/') return false;
  std::size_t start = path.front() == '/' ? 1 : 0;
  while (true) {
    std::size_t end = std::min(path.find('/', start), path.size());
    std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    if (end == path.size()) return true;
    start = end + 1;
  }
}

std::string CleanPath(std::string_view path) {
  if (IsCleanPath(path)) return std::string(path);
  bool rooted = !path.empty() && path[0] == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out.push_back('/');
  // For a rooted path the floor is 1, so "/.." stays "/". For an unrooted path, leading ".."
  // elements are kept and the floor moves past them: "a/../../b" becomes "", then "..", then
  // "../b".
  std::size_t floor = out.size();  // ".." never removes what lies before this
  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = std::min(path.find('/', i), path.size());
    std::string_view element = path.substr(i, end - i);
    i = end;
    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        // Removes the last element: "/a/b" cut at slash 2 gives "/a". From "/a" the slash at 0
        // lies below the floor, so the result is "/".
        std::size_t slash = out.rfind('/');
        out.resize(slash == std::string::npos || slash < floor ? floor : slash);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out.append("..");
        floor = out.size();
      }
      continue;
    }
    // A slash separates elements but is never doubled after the root: "/a/./b/../c/" gives "/a/c",
    // dropping the trailing slash.
    if (out.size() > (rooted ? 1u : 0u)) out.push_back('/');
    out.append(element);
  }
  // An unrooted path that cancels out, such as "a/..", gives ".".
  return out.empty() ? "." : out;
}

std::optional<TargetParts> SplitRequestTarget(std::string_view target, bool is_connect) {
  if (target.empty()) return std::nullopt;
  for (char c : target) {
    // A control byte or space anywhere rejects the whole target.
    if (internal::IsControl(c) || c == ' ') return std::nullopt;
  }
  TargetParts parts;
  if (target[0] == '/') {
    SplitPathQuery(target, parts);
    return parts;
  }
  if (target == "*") {
    parts.form = TargetForm::kAsterisk;
    parts.path = target;
    return parts;
  }
  if (!is_connect) return SplitAbsoluteForm(target);
  // RFC 9112 3.2.3: CONNECT names "host:port" and nothing else.
  std::optional<HostPort> host_port = SplitHostPort(target);
  // CONNECT needs digits after the colon: "example.com:443" passes, while "example.com" and
  // "example.com:" fail.
  if (!host_port || host_port->port.empty()) return std::nullopt;
  parts.form = TargetForm::kAuthority;
  parts.authority = target;
  return parts;
}

// An empty text is accepted here even though SplitHostPort rejects an empty host.
bool IsValidHostPort(std::string_view text) { return text.empty() || SplitHostPort(text); }

}  // namespace pergola::http
