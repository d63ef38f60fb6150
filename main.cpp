// The entry point and the start order of the application's packages: `init` of main runs
// `init` of routers (which runs `init` of controllers, which initialises the framework), then
// registers the MySQL client driver; then `main` runs the framework's run operation.
#include <unistd.h>

#include <exception>
#include <string>

#include <soci/mysql/soci-mysql.h>

#include "routers/router.hpp"
#include "web/app/app.hpp"
#include "web/app/package_init.hpp"
#include "web/app/run.hpp"
#include "web/app/startup_failure.hpp"

namespace {

// The driver registers itself with the SQL layer under "mysql"; no database is opened.
void RegisterMysqlDriver() {
  soci::register_factory_mysql();
}

void init() {
  static pergola::web::PackageInit package("main");
  package.Run([] {
    routers::init();
    RegisterMysqlDriver();
    pergola::web::init();
  });
}

// A start that fails writes "panic: ", its text and the stack to standard error in one write.
int ReportStartupFailure(const pergola::base::Failure& failure) {
  std::string text = "panic: " + std::string(failure.what()) + "\n\n" + failure.stack();
  if (text.back() != '\n') text += '\n';
  [[maybe_unused]] ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pergola::web::SetCommandLine(argc, argv);
  try {
    init();
    pergola::web::Run();
  } catch (const pergola::web::StartupFailure& failure) {
    return ReportStartupFailure(failure);
  }
  return 0;
}
