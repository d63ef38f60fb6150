#include "web/road/road.hpp"

#include "base/ascii.hpp"
#include "http/response_writer.hpp"
#include "logs/logger.hpp"
#include "web/config/settings.hpp"
#include "web/forms/request_form.hpp"
#include "web/road/failure.hpp"
#include "web/road/serve_error_page.hpp"
#include "web/road/template_name.hpp"

namespace pergola::web {
namespace {

// The eight methods whose handlers the base provides, as actions, with the handler names
// ("GET" runs "Get").
constexpr std::pair<std::string_view, std::string_view> kMethodHandlers[] = {
    {"GET", "Get"},   {"POST", "Post"},   {"DELETE", "Delete"},   {"PUT", "Put"},
    {"HEAD", "Head"}, {"PATCH", "Patch"}, {"OPTIONS", "Options"}, {"TRACE", "Trace"},
};

bool IsGetOrHead(std::string_view method) {
  return method == "GET" || method == "HEAD";
}

// ":splat" (never set by a static pattern) cut at "/" into the parameters "0", "1", ...
void SplitSplat(RouteParams& params) {
  if (params.Get(":splat").empty()) return;
  std::string splat(params.Get(":splat"));  // a copy: Set below may move the parameters
  std::size_t index = 0;
  for (std::string_view piece : base::Split(splat, '/')) {
    params.Set(std::to_string(index++), piece);
  }
}

}  // namespace

// How far a request came: what the end of the road reports.
struct Road::Progress {
  RequestEnd end;
};

Road::Road(const Settings& settings, const RouteTable& routes, RoadHooks hooks,
           logs::Logger& logger)
    : settings_(settings), routes_(routes), hooks_(std::move(hooks)), logger_(logger) {
  compression_.min_length = settings.gzip_min_length;
  compression_.level = int(settings.gzip_compress_level);
  compression_.methods = settings.included_methods;
}

std::uint64_t Road::BodyBytesWanted(const http::Request& request) {
  if (!IsAcceptedMethod(request.method) || IsGetOrHead(request.method)) return 0;
  return FormBodyDemand(request, settings_);
}

void Road::Serve(const http::Request& request, http::ResponseWriter& writer,
                 http::BodyReader& body) {
  Progress progress;
  progress.end.start_time = std::chrono::system_clock::now();
  progress.end.start_tick = std::chrono::steady_clock::now();
  ContextPool::Lease context = pool_.Take();
  context->Reset(request, writer, body);
  try {
    Walk(*context, progress);
  } catch (...) {
    RecoverFailure(std::current_exception(), *context, settings_, logger_, hooks_.request_log);
  }
}

void Road::Walk(Context& context, Progress& progress) {
  const http::Request& request = context.request();
  context.output().set_compress(settings_.enable_gzip ? &compression_ : nullptr);
  if (settings_.IsDev()) context.output().SetHeader("Server", settings_.server_name);
  if (!IsAcceptedMethod(request.method)) {
    ServeErrorPage(context, "405", hooks_.request_log);
  } else {
    if (hooks_.static_files) hooks_.static_files(context);
    if (context.response().started()) {
      progress.end.matched = true;
    } else {
      Dispatch(context, progress);
    }
  }
  EndOfRoad(context, progress);
}

void Road::Dispatch(Context& context, Progress& progress) {
  const http::Request& request = context.request();
  if (!IsGetOrHead(request.method)) {
    context.form().BuildWithBody(request, context.body(), settings_);
  }
  const Route* route = routes_.Find(request.method, request.path, context.params());
  if (route == nullptr) {
    ServeErrorPage(context, "404", hooks_.request_log);
    return;
  }
  progress.end.matched = true;
  progress.end.pattern = route->pattern();
  SplitSplat(context.params());
  context.data().Set("RouterPattern", route->pattern());

  std::string_view action = ActionFor(context, *route);
  std::unique_ptr<Controller> controller = route->MakeController();
  controller->Init(context, action);
  controller->Prepare();
  if (!context.response().started()) {
    CallAction(*controller, action);
    bool untouched = !context.response().started() && context.output().pending_status() == 0;
    if (untouched && settings_.auto_render) AutoRender(*controller);
  }
  controller->Finish();
}

// The action: the mapping's handler for the effective method, else the one for "*", else the
// effective method itself. Views into the route table or into literals.
std::string_view Road::ActionFor(Context& context, const Route& route) {
  std::string_view method = context.request().method;
  // Method override for clients that can only send GET and POST; exact values only.
  if (method == "POST") {
    std::string_view override = context.Value("_method");
    if (override == "PUT") method = "PUT";
    if (override == "DELETE") method = "DELETE";
  }
  method = kAcceptedMethods[AcceptedMethodIndex(method)];
  const std::string* mapped = route.mapping().HandlerFor(method);
  return mapped != nullptr ? std::string_view(*mapped) : method;
}

void Road::CallAction(Controller& controller, std::string_view action) {
  std::string_view name = action;
  for (const auto& [method, handler] : kMethodHandlers) {
    if (action == method) name = handler;
  }
  if (!controller.CallHandler(name)) {
    RaiseRequestFailure(std::string(controller.controller_name()) + " has no handler named " +
                        std::string(action));
  }
}

void Road::AutoRender(Controller& controller) {
  if (hooks_.renderer == nullptr) {
    RaiseRequestFailure("can't find templatefile in the path:" + settings_.views_path + "/" +
                        TemplateNameFor(controller));
  }
  base::Status status = hooks_.renderer->Render(controller);
  if (!status.ok()) logger_.Log(logs::Level::kError, status);
}

void Road::EndOfRoad(Context& context, const Progress& progress) {
  RequestEnd end = progress.end;
  int written = context.response().status();
  end.status = written > 0 ? written : 200;
  if (hooks_.request_log != nullptr) hooks_.request_log->RequestEnded(context, end);
  int pending = context.output().pending_status();
  if (pending != 0) context.response().GiveStatus(pending);
}

}  // namespace pergola::web
