/*
 * Turns registered patterns into routes and answers lookups by method and path. Register checks
 * the mapping, splits the pattern into segments, works out each method's action and enters the
 * route in the per-method sets it serves. Find searches only the request method's set: first for
 * the segments as written, then with a ".json", ".xml" or ".html" ending on the last segment. A
 * SegmentCursor walks request paths, so repeated "/" never yield empty segments there.
 */
#include "web/routing/route_table.hpp"

#include <algorithm>

#include "base/ascii.hpp"

namespace pergola::web {
namespace {

constexpr std::array<std::string_view, 3> kEndings = {".json", ".xml", ".html"};

// Walks the segments of a path: the texts between runs of "/".
class SegmentCursor {
 public:
  explicit SegmentCursor(std::string_view path) : rest_(path) {}
  // The next segment, or std::nullopt after the last.
  std::optional<std::string_view> Next() {
    // Skipping leading "/" first makes "//a//b/" yield "a", then "b", then nothing; the slash at
    // `end` stays in rest_ and is skipped by the next call.
    std::size_t start = rest_.find_first_not_of('/');
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = rest_.find('/', start);
    if (end == std::string_view::npos) end = rest_.size();
    std::string_view segment = rest_.substr(start, end - start);
    rest_.remove_prefix(end);
    return segment;
  }

 private:
  std::string_view rest_;
};

std::size_t CountSegments(std::string_view path) {
  SegmentCursor cursor(path);
  std::size_t count = 0;
  while (cursor.Next()) ++count;
  return count;
}

// `segment` equals `prefix` followed by `suffix`; with `fold_case` the segment's letters are
// compared in lower case (prefix and suffix already are).
bool SegmentEquals(std::string_view segment, std::string_view prefix, std::string_view suffix,
                   bool fold_case) {
  // The length is checked first, so "hello.json" against "hello" plus ".json" compares ten
  // characters. With fold_case "Hello.JSON" matches too; without it only the exact bytes do.
  if (segment.size() != prefix.size() + suffix.size()) return false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    char want = i < prefix.size() ? prefix[i] : suffix[i - prefix.size()];
    char got = fold_case ? base::ToLower(segment[i]) : segment[i];
    if (got != want) return false;
  }
  return true;
}

// Whether `path` (with `count` segments) reaches `route`: every segment as written, or with the
// ending rule on the last one when `ending` is given.
bool Matches(const std::vector<std::string>& segments, bool fold_case, std::string_view path,
             std::size_t count, std::string_view ending) {
  if (segments.size() != count) return false;
  SegmentCursor cursor(path);
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view suffix = i + 1 == count ? ending : std::string_view();
    // Each Next() has a value here because `count` is CountSegments of this same path, so the
    // cursor yields exactly `count` segments.
    if (!SegmentEquals(*cursor.Next(), segments[i], suffix, fold_case)) return false;
  }
  return true;
}

std::vector<std::string> PatternSegments(std::string_view pattern, bool case_sensitive) {
  // Trims "/" and blanks only at the ends, so "/ a/b/ " becomes "a/b" and then ["a", "b"]; a
  // pattern made only of those characters, such as "/", has no segments.
  std::size_t start = pattern.find_first_not_of("/ ");
  if (start == std::string_view::npos) return {};
  std::size_t end = pattern.find_last_not_of("/ ");
  std::string trimmed(pattern.substr(start, end - start + 1));
  if (!case_sensitive) trimmed = base::ToLower(trimmed);
  std::vector<std::string> segments;
  for (std::string_view piece : base::Split(trimmed, '/')) segments.emplace_back(piece);
  return segments;
}

// "/" and the segments joined by "/", or "/" alone for none. An empty segment ("/a//b") makes
// a route that matches no path, and so no plain path: empty.
std::string PlainPath(const std::vector<std::string>& segments) {
  if (segments.empty()) return std::string(1, '/');
  std::string path;
  for (const std::string& segment : segments) {
    if (segment.empty()) return {};
    path.append(1, '/').append(segment);
  }
  return path;
}

}  // namespace

base::Status RouteTable::Register(std::string pattern, std::unique_ptr<Controller> prototype,
                                  std::optional<std::string> mapping, bool case_sensitive) {
  if (prototype == nullptr) return base::Status::Error("route " + pattern + " has no controller");
  auto route = std::make_unique<Route>();
  if (mapping.has_value()) {
    base::Result<MethodMapping> checked = ParseMethodMapping(*mapping, *prototype);
    if (!checked.ok()) return checked.status();
    route->mapping_ = std::move(checked).value();
  }
  route->segments_ = PatternSegments(pattern, case_sensitive);
  route->fold_case_ = !case_sensitive;
  route->pattern_ = std::move(pattern);
  route->prototype_ = std::move(prototype);
  route->plain_path_ = PlainPath(route->segments_);
  // Runs after mapping_ and prototype_ are in the route. The action names view the route's own
  // mapping entries or kAcceptedMethods, and the route sits behind a unique_ptr, so they stay
  // valid after the move into routes_.
  for (std::size_t i = 0; i < kAcceptedMethods.size(); ++i) {
    const std::string* mapped = route->mapping_.HandlerFor(kAcceptedMethods[i]);
    std::string_view action = mapped != nullptr ? std::string_view(*mapped) : kAcceptedMethods[i];
    route->actions_[i] = {action, route->prototype_->HandlerForAction(action)};
  }

  std::array<bool, kAcceptedMethods.size()> enters{};
  // Only mapped methods get the route: with "get:Get;post:Post" a PUT request never finds it,
  // although actions_ still has an entry for PUT.
  if (route->mapping_.empty()) enters.fill(true);
  for (const MethodMapping::Entry& entry : route->mapping_.entries()) {
    if (entry.method == "*") {
      enters.fill(true);
    } else {
      enters[AcceptedMethodIndex(entry.method)] = true;
    }
  }
  for (std::size_t i = 0; i < sets_.size(); ++i) {
    if (!enters[i]) continue;
    std::vector<const Route*>& set = sets_[i];
    auto same = std::find_if(set.begin(), set.end(), [&](const Route* other) {
      return other->segments_ == route->segments_;
    });
    // Replacing in place keeps the earlier route's search position; the replaced route stays owned
    // by routes_, so pointers already handed out stay valid.
    if (same != set.end()) {
      *same = route.get();
    } else {
      set.push_back(route.get());
    }
  }
  routes_.push_back(std::move(route));
  return {};
}

const Route* RouteTable::Find(std::string_view method, std::string_view path,
                              RouteParams& params) const {
  return Find(AcceptedMethodIndex(method), path, params);
}

const Route* RouteTable::Find(int method_index, std::string_view path, RouteParams& params) const {
  if (method_index < 0 || path.empty() || path.front() != '/') return nullptr;
  const std::vector<const Route*>& set = sets_[method_index];
  std::size_t count = CountSegments(path);
  // The first route in registration order whose segments match as written wins. The plain-path
  // comparison catches the usual "/getuser" form before the segment walk, which handles repeated
  // "/" and case folding.
  for (const Route* route : set) {
    if (path == route->plain_path_ ||
        Matches(route->segments_, route->fold_case_, path, count, {})) {
      return route;
    }
  }
  // Only paths made of "/" alone have no segments, and they have no last segment to carry an
  // ending.
  if (count == 0) return nullptr;
  // Endings are the outer loop, so every route is tried with ".json" before any is tried with
  // ".xml"; "/getuser.json" matches segment "getuser" and sets ":ext" to "json".
  for (std::string_view ending : kEndings) {
    for (const Route* route : set) {
      if (Matches(route->segments_, route->fold_case_, path, count, ending)) {
        params.Set(":ext", ending.substr(1));
        return route;
      }
    }
  }
  return nullptr;
}

}  // namespace pergola::web
