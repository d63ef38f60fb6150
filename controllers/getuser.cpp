/*
 * A controller with an empty Get and a Post that writes text. type registers both by name in
 * function-local statics, which are built once on the first call.
 */
#include "controllers/getuser.hpp"

#include <string>

namespace controllers {

void GetUserController::Get() {}

void GetUserController::Post() {
  WriteText("you request pos data is " + GetString("data", "no data"));
}

const pergola::web::ControllerType& GetUserController::type() const {
  static const pergola::web::HandlerEntry kHandlers[] = {
      {"Get", pergola::web::AsHandler(&GetUserController::Get)},
      {"Post", pergola::web::AsHandler(&GetUserController::Post)},
  };
  static const pergola::web::ControllerType kType{"GetUserController", kHandlers};
  return kType;
}

}  // namespace controllers
