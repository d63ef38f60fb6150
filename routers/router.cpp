/*
 * Registers the three routes during start-up inside the "routers" PackageInit, after calling the
 * controllers and framework initialisers.
 */
#include "routers/router.hpp"

#include <memory>

#include "controllers/default.hpp"
#include "controllers/getuser.hpp"
#include "controllers/hello.hpp"
#include "controllers/init.hpp"
#include "web/app/app.hpp"
#include "web/app/package_init.hpp"

namespace routers {

void init() {
  static pergola::web::PackageInit package("routers");
  package.Run([] {
    controllers::init();
    pergola::web::init();
    pergola::web::RegisterRoute("/", std::make_unique<controllers::MainController>());
    pergola::web::RegisterRoute("/hello", std::make_unique<controllers::HelloController>());
    // Only "/getuser" is given a method mapping, naming Get for GET and Post for POST.
    pergola::web::RegisterRoute("/getuser", std::make_unique<controllers::GetUserController>(),
                                "get:Get;post:Post");
  });
}

}  // namespace routers
