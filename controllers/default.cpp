/*
 * The index page's controller: Get stores two values in the page data and names the template, and
 * type lists Get as its only handler, under the name "Get".
 */
#include "controllers/default.hpp"

#include "web/request/context.hpp"

namespace controllers {

void MainController::Get() {
  data().Set("Website", "www.example.com");
  data().Set("Email", "contact@example.com");
  set_template_name("index.tpl");
}

const pergola::web::ControllerType& MainController::type() const {
  static const pergola::web::HandlerEntry kHandlers[] = {
      {"Get", pergola::web::AsHandler(&MainController::Get)},
  };
  static const pergola::web::ControllerType kType{"MainController", kHandlers};
  return kType;
}

}  // namespace controllers
