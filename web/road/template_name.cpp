/*
 * Derives the auto-render template name from the controller's state.
 */
#include "web/road/template_name.hpp"

#include "base/ascii.hpp"
#include "web/routing/controller.hpp"

namespace pergola::web {

std::string TemplateNameFor(const Controller& controller) {
  if (!controller.template_name().empty()) return controller.template_name();
  // For controller "GetUserController", action "Get" and extension "tpl", this gives
  // "getusercontroller/get.tpl".
  std::string name = base::ToLower(controller.controller_name());
  name += '/';
  name += base::ToLower(controller.action());
  name += '.';
  name += controller.template_extension();
  return name;
}

}  // namespace pergola::web
