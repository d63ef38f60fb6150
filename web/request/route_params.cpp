/*
 * Keeps route parameters in a vector searched linearly. A repeated name is overwritten in place,
 * and a name never set yields an empty view.
 */
#include "web/request/route_params.hpp"

namespace pergola::web {

void RouteParams::Set(std::string_view name, std::string_view value) {
  for (auto& [key, old] : entries_) {
    if (key == name) {
      old = std::string(value);
      return;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
}

std::string_view RouteParams::Get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    if (key == name) return value;
  }
  return {};
}

}  // namespace pergola::web
