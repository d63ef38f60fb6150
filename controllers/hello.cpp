/*
 * The greeting controller: Get writes a fixed text, and type returns a static description listing
 * Get as its only handler.
 */
#include "controllers/hello.hpp"

namespace controllers {

void HelloController::Get() {
  WriteText("hi there");
}

const pergola::web::ControllerType& HelloController::type() const {
  static const pergola::web::HandlerEntry kHandlers[] = {
      {"Get", pergola::web::AsHandler(&HelloController::Get)},
  };
  static const pergola::web::ControllerType kType{"HelloController", kHandlers};
  return kType;
}

}  // namespace controllers
