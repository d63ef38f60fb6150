#include "controllers/getuser.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace controllers {
namespace {

constexpr std::string_view kAnswerPrefix = "you request pos data is ";

}  // namespace

void GetUserController::Get() {}

// The answer is joined on the stack when it is short, as it nearly always is, so that it costs
// no allocation of its own before the response copies it.
void GetUserController::Post() {
  std::string data = GetString("data", "no data");
  std::array<char, 256> joined;
  if (kAnswerPrefix.size() + data.size() > joined.size()) {
    WriteText(std::string(kAnswerPrefix) + data);
    return;
  }
  char* end = std::copy(kAnswerPrefix.begin(), kAnswerPrefix.end(), joined.data());
  end = std::copy(data.begin(), data.end(), end);
  WriteText(std::string_view(joined.data(), static_cast<std::size_t>(end - joined.data())));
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
