#pragma once

#include "web/routing/controller.hpp"

namespace controllers {

// "/getuser", routed with "get:Get;post:Post".
class GetUserController : public pergola::web::PageController<GetUserController> {
 public:
  // Writes nothing, so the default template getusercontroller/get.tpl is rendered after it.
  void Get();
  // Answers "you request pos data is " and the request value "data", or "no data" when that
  // value is missing or empty.
  void Post();

  const pergola::web::ControllerType& type() const override;
};

}  // namespace controllers
