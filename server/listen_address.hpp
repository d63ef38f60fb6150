#pragma once

#include <string>
#include <string_view>

#include "base/status.hpp"

namespace pergola::server {

// A listen address split into its parts: "host:port", where an empty host means all interfaces
// and an IPv6 host is written in brackets ("[::1]:8080"); the empty address means ":80".
struct ListenAddress {
  std::string host;  // without brackets; "" for all interfaces
  unsigned short port = 80;
};

// Splits `address`. Fails for a missing ":", a port that is not a decimal number from 0 to
// 65535, or unbalanced brackets. Thread-safe.
base::Result<ListenAddress> ParseListenAddress(std::string_view address);

}  // namespace pergola::server
