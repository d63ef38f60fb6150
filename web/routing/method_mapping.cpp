/*
 * Holds and builds a route's method-to-handler table: ParseMethodMapping cuts the text into pairs
 * and methods, checks each method and handler, and enters them through Set; Set replaces an
 * existing method in place, which keeps each method once. HandlerFor then answers lookups by exact
 * method, with "*" as the fallback.
 */
#include "web/routing/method_mapping.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "web/routing/controller.hpp"

namespace pergola::web {

// Scans in order: an exact match returns at once, while "*" is only remembered. So with
// "*:Any;get:Get", GET gets Get and POST gets Any.
const std::string* MethodMapping::HandlerFor(std::string_view method) const {
  const std::string* any = nullptr;
  for (const Entry& entry : entries_) {
    if (entry.method == method) return &entry.handler;
    if (entry.method == "*") any = &entry.handler;
  }
  return any;
}

void MethodMapping::Set(std::string method, std::string_view handler) {
  // An existing method keeps its position and takes the new handler, so "get:A;get:B" leaves one
  // GET entry, mapped to B.
  for (Entry& entry : entries_) {
    if (entry.method == method) {
      entry.handler = std::string(handler);
      return;
    }
  }
  entries_.push_back({std::move(method), std::string(handler)});
}

base::Result<MethodMapping> ParseMethodMapping(std::string_view text,
                                               const Controller& controller) {
  MethodMapping mapping;
  for (std::string_view pair : base::Split(text, ';')) {
    std::vector<std::string_view> parts = base::Split(pair, ':');
    if (parts.size() != 2) return base::Status::Error("method mapping format is invalid");
    std::string_view handler = parts[1];
    for (std::string_view method : base::Split(parts[0], ',')) {
      std::string upper = base::ToUpper(method);
      if (upper != "*" && !IsAcceptedMethod(upper)) {
        return base::Status::Error(std::string(pair) +
                                   " is an invalid method mapping. Method doesn't exist " +
                                   std::string(method));
      }
      if (!controller.HasHandler(handler)) {
        return base::Status::Error("'" + std::string(handler) +
                                   "' method doesn't exist in the controller " +
                                   std::string(controller.type().name));
      }
      mapping.Set(std::move(upper), handler);
    }
  }
  return mapping;
}

}  // namespace pergola::web
