#pragma once

#include <string>

// The run operation: the start hooks, then the server task, then the wait for its end signal.
//
//   web::init();   // and the application's route registrations
//   web::Run();    // returns when the listener fails
namespace pergola::web {

struct Settings;

// Runs the start hooks, starts the server task with the listen address and returns when it
// signals the end (the listener failed or serving ended). A failing hook raises a
// StartupFailure; nothing has been served then. Needs init() to have run.
void Run();

// "HTTPAddr", ":" and "HTTPPort" when the port is not 0; "HTTPAddr" alone when it is.
std::string ListenAddress(const Settings& settings);

}  // namespace pergola::web
