#include "server/listen_address.hpp"

#include "base/ascii.hpp"

namespace pergola::server {

// Splits "host:port" into its parts; the empty address keeps the defaults, all interfaces on port
// 80.
base::Result<ListenAddress> ParseListenAddress(std::string_view address) {
  ListenAddress parsed;
  if (address.empty()) return parsed;
  // The last colon separates the port, so a bracketed IPv6 host keeps its own colons: "[::1]:8080"
  // splits into "[::1]" and "8080".
  std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    return base::Status::Error("address " + std::string(address) + ": missing port in address");
  }
  std::string_view host = address.substr(0, colon);
  std::string_view port = address.substr(colon + 1);
  // A lone "[" both starts and ends with a bracket, so the size check rejects it.
  if (host.starts_with('[') != host.ends_with(']') || (host.starts_with('[') && host.size() < 2)) {
    return base::Status::Error("address " + std::string(address) + ": unbalanced brackets");
  }
  if (host.starts_with('[')) {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return base::Status::Error("address " + std::string(address) + ": too many colons");
  }
  // Capping at five digits rejects signs and keeps the parse from overflowing; "65536" passes here
  // and fails the range check.
  bool digits = !port.empty() && port.size() <= 5;
  for (char c : port) digits = digits && base::IsDigit(c);
  std::optional<std::int64_t> number = digits ? base::ParseInt64(port) : std::nullopt;
  if (!number || *number > 65535) {
    return base::Status::Error("address " + std::string(address) + ": invalid port");
  }
  parsed.host = std::string(host);
  parsed.port = static_cast<unsigned short>(*number);
  return parsed;
}

}  // namespace pergola::server
