#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pergola::web {

// The route parameters of one request, in the order they were set; names keep their leading ":"
// (":ext"). Belongs to one request; not thread-safe.
class RouteParams {
 public:
  // Sets `name` to `value`, replacing an earlier value of that name.
  void Set(std::string_view name, std::string_view value);
  // The value of `name`, or empty when it is not set. The view lives until the next change.
  std::string_view Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  // Drops every parameter, keeping the storage for the next request.
  void clear() { entries_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace pergola::web
