#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "http/header_map.hpp"

namespace pergola::http {

// The four forms of a request target (RFC 9112 3.2).
enum class TargetForm {
  kOrigin,     // "/path?query"
  kAbsolute,   // "http://host/path?query"
  kAuthority,  // "host:port", CONNECT only
  kAsterisk,   // "*", OPTIONS only
};

struct Version {
  int major = 1;
  int minor = 1;
  friend bool operator==(Version, Version) = default;
};

// One request as the parser turned it into typed values. Everything here is owned; the request
// outlives the read buffer it was parsed from.
struct Request {
  std::string method;    // the token as received, letter case kept ("GET", "get")
  std::string target;    // the request target exactly as received
  TargetForm target_form = TargetForm::kOrigin;
  // The decoded path: percent escapes decoded, no dot segments removed, no query. Empty for an
  // authority-form target and for an absolute-form target without a path; "*" for asterisk form.
  std::string path;
  std::string raw_query;  // the text after the first "?", without it; empty when there is none
  std::string protocol;   // as received, "HTTP/1.1"
  Version version;
  // The "Host" field (or the authority of an absolute-form target), kept apart from `headers`.
  std::string host;
  HeaderMap headers;      // every field but "Host", canonical names, values in order

  // Body framing, decided by the parser (RFC 9112 6.3).
  bool chunked = false;
  std::int64_t content_length = 0;  // meaningful when !chunked; 0 for no body

  // The peer's address as "host:port" ("[::1]:5000" for IPv6), set by the server.
  std::string remote_address;

  bool HasBody() const { return chunked || content_length > 0; }

  // Empties every member for the next request on the connection, keeping the storage of short
  // texts for reuse.
  void Clear();
};

inline void Request::Clear() {
  constexpr std::size_t kKeptCapacity = 1024;
  for (std::string* text :
       {&method, &target, &path, &raw_query, &protocol, &host, &remote_address}) {
    if (text->capacity() > kKeptCapacity) {
      *text = std::string();
    } else {
      text->clear();
    }
  }
  target_form = TargetForm::kOrigin;
  version = Version{};
  headers.clear();
  chunked = false;
  content_length = 0;
}

}  // namespace pergola::http
