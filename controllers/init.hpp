#pragma once

namespace controllers {

// The package initialiser of `controllers`: initialises the web framework, which the controllers
// use, and nothing else. Runs once; later calls return at once.
void init();

}  // namespace controllers
