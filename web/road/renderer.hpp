#pragma once

#include "base/status.hpp"

namespace pergola::web {

class Controller;

// Renders a page template after a handler that wrote nothing ("auto-render"). The name to render
// is TemplateNameFor(controller); the data is controller.data().
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Writes the rendered page through the output of controller.context(). Returns an error that
  // the road logs at error level (the answer then stays as it is); a missing template is a
  // request failure, to be raised (RaiseRequestFailure), not returned. Called from many threads
  // at once.
  virtual base::Status Render(Controller& controller) = 0;
};

}  // namespace pergola::web
