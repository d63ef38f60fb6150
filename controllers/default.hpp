#pragma once

#include "web/routing/controller.hpp"

namespace controllers {

// The index page "/": Get names "index.tpl" and gives it the site's "Website" and "Email".
class MainController : public pergola::web::PageController<MainController> {
 public:
  // Fills the template data and names the template; writes nothing, so the page is rendered
  // after it.
  void Get();

  const pergola::web::ControllerType& type() const override;
};

}  // namespace controllers
