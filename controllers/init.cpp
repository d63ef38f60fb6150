#include "controllers/init.hpp"

#include "web/app.hpp"
#include "web/package_init.hpp"

namespace controllers {

void init() {
  static pergola::web::PackageInit package("controllers");
  package.Run([] { pergola::web::init(); });
}

}  // namespace controllers
