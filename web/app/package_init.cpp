/*
 * Runs a package's steps at most once: the state is set to running before them and to done after,
 * so re-entry during them raises a cycle failure.
 */
#include "web/app/package_init.hpp"

#include <string>

#include "web/app/startup_failure.hpp"

namespace pergola::web {

void PackageInit::Run(const std::function<void()>& steps) {
  if (state_ == State::kDone) return;
  if (state_ == State::kRunning) {
    RaiseStartupFailure(std::string("initialization cycle: package ") + name_ +
                        " entered while it initialises");
  }
  state_ = State::kRunning;
  steps();
  state_ = State::kDone;
}

}  // namespace pergola::web
