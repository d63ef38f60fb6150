#pragma once

#include "web/routing/controller.hpp"

namespace controllers {

// The greeting page "/hello".
class HelloController : public pergola::web::PageController<HelloController> {
 public:
  // Writes the greeting "hi there" (8 bytes, no line end) as the whole body.
  void Get();

  const pergola::web::ControllerType& type() const override;
};

}  // namespace controllers
