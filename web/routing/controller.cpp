/*
 * Implements the controller base: handler lookup by name, per-request setup, and the default
 * method handlers. A handler name is first looked up in the page class's own table from type(),
 * then in the base's default table, so a class's entry overrides a default. Action names equal to
 * upper-case HTTP methods are mapped to the base handler names before the lookup. The defaults
 * answer 405 in plain text, except Trace, which echoes the request.
 */
#include "web/routing/controller.hpp"

#include <utility>

#include "web/request/context.hpp"
#include "web/routing/trace_echo.hpp"

namespace pergola::web {
namespace {

// These default entries are searched only after the class's own table.
constexpr HandlerEntry kDefaultHandlers[] = {
    {"Get", &Controller::Get},         {"Post", &Controller::Post},
    {"Delete", &Controller::Delete},   {"Put", &Controller::Put},
    {"Head", &Controller::Head},       {"Patch", &Controller::Patch},
    {"Options", &Controller::Options}, {"Trace", &Controller::Trace},
};

// The eight methods whose handlers the base provides, as actions, with the handler names.
constexpr std::pair<std::string_view, std::string_view> kMethodHandlers[] = {
    {"GET", "Get"},   {"POST", "Post"},   {"DELETE", "Delete"},   {"PUT", "Put"},
    {"HEAD", "Head"}, {"PATCH", "Patch"}, {"OPTIONS", "Options"}, {"TRACE", "Trace"},
};

// The search is a linear, exact, case-sensitive comparison; the first entry with a matching name
// wins.
const HandlerEntry* FindIn(std::span<const HandlerEntry> table, std::string_view name) {
  for (const HandlerEntry& entry : table) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

const HandlerEntry* FindHandler(const Controller& controller, std::string_view name) {
  const HandlerEntry* own = FindIn(controller.type().handlers, name);
  return own != nullptr ? own : FindIn(kDefaultHandlers, name);
}

}  // namespace

void ControllerDeleter::operator()(Controller* controller) const {
  // A controller built in ControllerStorage is only destroyed, never freed, because its bytes
  // belong to the storage.
  if (on_heap) {
    std::default_delete<Controller>()(controller);
  } else {
    std::destroy_at(controller);
  }
}

bool Controller::HasHandler(std::string_view name) const {
  return FindHandler(*this, name) != nullptr;
}

Handler Controller::HandlerForAction(std::string_view action) const {
  std::string_view name = action;
  // "GET" becomes "Get" and "OPTIONS" becomes "Options"; any other action, including "Get" itself,
  // is looked up unchanged.
  for (const auto& [method, handler] : kMethodHandlers) {
    if (action == method) name = handler;
  }
  const HandlerEntry* entry = FindHandler(*this, name);
  return entry != nullptr ? entry->handler : nullptr;
}

void Controller::Init(Context& context, std::string_view action) {
  context_ = &context;
  action_ = action;
  // The template name is cleared so that a name set by an earlier handler does not carry over.
  template_name_.clear();
  template_extension_ = kTemplateExtension;
  render_enabled_ = true;
}

RequestData& Controller::data() const {
  return context_->data();
}

std::string Controller::GetString(std::string_view name, std::string_view fallback) const {
  std::string_view value = context_->Value(name);
  return std::string(value.empty() ? fallback : value);
}

void Controller::WriteText(std::string_view text) const {
  context_->WriteText(text);
}

void Controller::MethodNotAllowed() {
  Output& output = context_->output();
  // The plain-text type and nosniff are set before the status and body, so the 405 text is never
  // sniffed as another content type.
  output.SetHeader("Content-Type", "text/plain; charset=utf-8");
  output.SetHeader("X-Content-Type-Options", "nosniff");
  context_->response().GiveStatus(405);
  context_->WriteText("Method Not Allowed\n");
}

void Controller::Get() {
  MethodNotAllowed();
}
void Controller::Post() {
  MethodNotAllowed();
}
void Controller::Delete() {
  MethodNotAllowed();
}
void Controller::Put() {
  MethodNotAllowed();
}
void Controller::Head() {
  MethodNotAllowed();
}
void Controller::Patch() {
  MethodNotAllowed();
}
void Controller::Options() {
  MethodNotAllowed();
}
void Controller::Trace() {
  WriteTraceEcho(*context_);
}

}  // namespace pergola::web
