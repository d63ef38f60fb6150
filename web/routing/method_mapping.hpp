#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"

namespace pergola::web {

class Controller;

// The request methods the framework accepts, in upper case. A method is accepted only when it
// equals one of these exactly: "get" is not "GET".
inline constexpr std::array<std::string_view, 16> kAcceptedMethods = {
    "GET",     "POST",  "PUT",  "DELETE", "PATCH",    "OPTIONS",   "HEAD", "TRACE",
    "CONNECT", "MKCOL", "COPY", "MOVE",   "PROPFIND", "PROPPATCH", "LOCK", "UNLOCK"};

// The position of `method` in kAcceptedMethods, compared exactly; -1 when it is not accepted.
constexpr int AcceptedMethodIndex(std::string_view method) {
  for (std::size_t i = 0; i < kAcceptedMethods.size(); ++i) {
    if (kAcceptedMethods[i] == method) return static_cast<int>(i);
  }
  return -1;
}
constexpr bool IsAcceptedMethod(std::string_view method) {
  return AcceptedMethodIndex(method) >= 0;
}

// A route's method mapping, checked: upper-case method names (or "*") to handler names, in the
// order of the mapping text, each method at most once. Immutable once built, so it may be read
// from any thread.
class MethodMapping {
 public:
  struct Entry {
    std::string method;   // upper case, or "*"
    std::string handler;  // a handler name of the route's controller
  };

  // The handler name for `method` (upper case), else the one for "*", else nullptr.
  const std::string* HandlerFor(std::string_view method) const;

  const std::vector<Entry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  friend base::Result<MethodMapping> ParseMethodMapping(std::string_view, const Controller&);
  void Set(std::string method, std::string_view handler);

  std::vector<Entry> entries_;
};

// Checks a mapping text such as "get:Get;post:Post" against `controller`'s handler names. The
// text is cut exactly at ";", ":" and ","; nothing is trimmed, so "get :Get" names the method
// "get ". A later pair for the same method replaces an earlier one. On failure the message is
// the first failing check's text:
//   "method mapping format is invalid" (a pair without exactly one ":", the empty text included);
//   "<pair> is an invalid method mapping. Method doesn't exist <method>";
//   "'<handler>' method doesn't exist in the controller <controller type name>".
base::Result<MethodMapping> ParseMethodMapping(std::string_view text, const Controller& controller);

}  // namespace pergola::web
