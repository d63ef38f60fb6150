#pragma once

#include <string>

#include "web/request/context.hpp"
#include "web/routing/controller.hpp"

// Page controllers of the framework's own tests, shaped like an application's: a page that
// names its template and fills its data, a page that writes its whole answer, and a form echo
// routed with a method mapping. The application's controllers are tested through the program.
namespace pergola::web::testing {

// Get puts "Website" and "Email" into the template data and names "index.tpl"; it writes
// nothing, so the page is rendered after it.
class IndexController : public PageController<IndexController> {
 public:
  void Get() {
    data().Set("Website", "www.example.com");
    data().Set("Email", "contact@example.com");
    set_template_name("index.tpl");
  }

  const ControllerType& type() const override {
    static const HandlerEntry kHandlers[] = {{"Get", AsHandler(&IndexController::Get)}};
    static const ControllerType kType{"IndexController", kHandlers};
    return kType;
  }
};

// Get writes "greeting" as the whole body.
class GreetingController : public PageController<GreetingController> {
 public:
  void Get() { WriteText("greeting"); }

  const ControllerType& type() const override {
    static const HandlerEntry kHandlers[] = {{"Get", AsHandler(&GreetingController::Get)}};
    static const ControllerType kType{"GreetingController", kHandlers};
    return kType;
  }
};

// Meant for the mapping "get:Get;post:Post". Get writes nothing, so the default template
// "echocontroller/get.tpl" is rendered; Post answers "echo: " and the request value "data", or
// "no data" when it is missing or empty.
class EchoController : public PageController<EchoController> {
 public:
  void Get() {}
  void Post() { WriteText("echo: " + GetString("data", "no data")); }

  const ControllerType& type() const override {
    static const HandlerEntry kHandlers[] = {
        {"Get", AsHandler(&EchoController::Get)},
        {"Post", AsHandler(&EchoController::Post)},
    };
    static const ControllerType kType{"EchoController", kHandlers};
    return kType;
  }
};

}  // namespace pergola::web::testing
