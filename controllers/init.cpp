/*
 * Initialises the web framework through the "controllers" PackageInit, which is created once as a
 * function-local static.
 */
#include "controllers/init.hpp"

#include "web/app/app.hpp"
#include "web/app/package_init.hpp"

namespace controllers {

void init() {
  static pergola::web::PackageInit package("controllers");
  package.Run([] { pergola::web::init(); });
}

}  // namespace controllers
