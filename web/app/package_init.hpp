#pragma once

#include <functional>

namespace pergola::web {

// The initialiser state of one package of the program (the framework, `controllers`,
// `routers`, `main`). A package initialises exactly once, the first time any package that uses
// it initialises, and always after the packages it uses: `Run` does nothing when the package is
// done, and otherwise runs `steps` (which first call the initialisers of the packages used, in a
// fixed order, then the package's own steps). The packages form no cycle; entering a package
// whose initialiser is running is a programming fault and raises a start-up failure.
//
// Used only on the main task during start-up; not thread-safe.
class PackageInit {
 public:
  explicit PackageInit(const char* name) : name_(name) {}
  void Run(const std::function<void()>& steps);

 private:
  enum class State { kNotStarted, kRunning, kDone };
  const char* name_;
  State state_ = State::kNotStarted;
};

}  // namespace pergola::web
