#pragma once

namespace routers {

// Registers the application's routes, in this order: "/" (MainController), "/hello"
// (HelloController) and "/getuser" (GetUserController, "get:Get;post:Post"). Runs once, during
// start-up, after the framework has read its configuration; an invalid mapping stops the start.
void init();

}  // namespace routers
