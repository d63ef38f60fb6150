#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.hpp"
#include "web/request/route_params.hpp"
#include "web/routing/controller.hpp"
#include "web/routing/method_mapping.hpp"

// The route table: which page controller answers a request, by its method and path.
//
//   RouteTable table;
//   Status s = table.Register("/getuser", std::make_unique<GetUserController>(),
//                             "get:Get;post:Post", /*case_sensitive=*/true);
//   RouteParams params;
//   const Route* route = table.Find("GET", "//getuser.json/", params);  // params: ":ext"="json"
namespace pergola::web {

// One registered route. Built by RouteTable::Register and immutable afterwards.
class Route {
 public:
  // The pattern exactly as registered ("/getuser"); what "RouterPattern" receives.
  const std::string& pattern() const { return pattern_; }
  // The controller's type name ("GetUserController").
  std::string_view controller_name() const { return prototype_->type().name; }
  // The checked method mapping; empty when the route was registered without one.
  const MethodMapping& mapping() const { return mapping_; }
  // A new controller of the route's type, copied from the prototype, so it starts in the initial
  // state and shares nothing with any other request's controller. Thread-safe: the prototype is
  // only read.
  std::unique_ptr<Controller> MakeController() const { return prototype_->Clone(); }
  // The same, made in `storage` (Controller::CloneInto).
  ControllerPtr MakeController(ControllerStorage& storage) const {
    return prototype_->CloneInto(storage);
  }

  // What a request runs whose effective method is kAcceptedMethods[i], worked out once when the
  // route is registered.
  struct Action {
    // The action: the mapping's handler name for the method, else the one for "*", else the
    // method itself. Lives as long as the route.
    std::string_view name;
    // The prototype's handler for the action (Controller::HandlerForAction); nullptr when the
    // controller has none.
    Handler handler = nullptr;
  };
  // `method_index` must be a position in kAcceptedMethods.
  const Action& ActionFor(int method_index) const { return actions_[method_index]; }

 private:
  friend class RouteTable;

  std::string pattern_;
  // The one path whose segments are exactly the route's, each after a single "/" ("/" for no
  // segment): the form most requests use, recognised by one comparison. Empty when the route
  // has an empty segment and so matches nothing.
  std::string plain_path_;
  std::array<Action, kAcceptedMethods.size()> actions_{};
  // The pattern without "/" and blanks at both ends, cut at each "/"; lower case when the route
  // was registered case-insensitively ("/" has none, "/hello" has "hello").
  std::vector<std::string> segments_;
  bool fold_case_ = false;
  MethodMapping mapping_;
  std::unique_ptr<Controller> prototype_;
};

// One route set per accepted method. Filled once during start-up, then only read: Find may be
// called from any number of threads at once, Register must not run concurrently with anything.
class RouteTable {
 public:
  // Checks `mapping` (when given; an empty text is invalid) against the prototype's handlers,
  // builds the route and enters it in the route sets of the mapped methods ("*" for all), or of
  // all sixteen accepted methods without a mapping. A route whose segments equal those of one
  // already in a set replaces it there. With `case_sensitive` false the route matches paths
  // whatever their letter case. Fails with the mapping's failure text (ParseMethodMapping).
  base::Status Register(std::string pattern, std::unique_ptr<Controller> prototype,
                        std::optional<std::string> mapping, bool case_sensitive);

  // The route for a request: `method` as received, searched only in its own route set (no
  // fallback from HEAD to GET); `path` the decoded request path. Repeated "/" make no segment;
  // a last segment that is a route's last segment plus ".json", ".xml" or ".html" reaches that
  // route when no route takes the segment as written, and sets ":ext" in `params` to the ending
  // without its dot. nullptr when nothing matches (also for an empty path or one that does not
  // begin with "/"). The route lives as long as the table.
  const Route* Find(std::string_view method, std::string_view path, RouteParams& params) const;
  // The same for the method at `method_index` in kAcceptedMethods (-1: none).
  const Route* Find(int method_index, std::string_view path, RouteParams& params) const;

 private:
  std::vector<std::unique_ptr<Route>> routes_;
  std::array<std::vector<const Route*>, kAcceptedMethods.size()> sets_;
};

}  // namespace pergola::web
