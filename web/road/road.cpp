/*
 * Runs each request the server hands over through one fixed sequence of steps. Serve takes a
 * pooled context and calls Walk, which checks the method, runs the static-file hook and then
 * Dispatch. Dispatch builds the form values, looks up the route and drives a fresh controller
 * through Init, Prepare, the handler, auto-render and Finish. EndOfRoad then reports to the
 * request log and applies the output's pending status. A Progress value carries the start times,
 * the match flag and the pattern across these steps, and any exception on the way goes from Serve
 * to RecoverFailure.
 */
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

// The method positions are computed at compile time, so every method check on the road is an
// integer comparison against these constants.
constexpr int kGet = AcceptedMethodIndex("GET");
constexpr int kHead = AcceptedMethodIndex("HEAD");
constexpr int kPost = AcceptedMethodIndex("POST");
constexpr int kPut = AcceptedMethodIndex("PUT");
constexpr int kDelete = AcceptedMethodIndex("DELETE");

// ":splat" (never set by a static pattern) cut at "/" into the parameters "0", "1", ...
void SplitSplat(RouteParams& params) {
  // An absent or empty ":splat" adds no numbered parameters.
  if (params.Get(":splat").empty()) return;
  std::string splat(params.Get(":splat"));  // a copy: Set below may move the parameters
  std::size_t index = 0;
  // A splat of "a/b/c" sets "0" to "a", "1" to "b" and "2" to "c".
  for (std::string_view piece : base::Split(splat, '/')) {
    params.Set(std::to_string(index++), piece);
  }
}

}  // namespace

// How far a request came: what the end of the road reports.
struct Road::Progress {
  RequestEnd end;
  // The request method's position in kAcceptedMethods; -1 when it is not accepted.
  int method_index = -1;
};

Road::Road(const Settings& settings, const RouteTable& routes, RoadHooks hooks,
           logs::Logger& logger)
    : settings_(settings), routes_(routes), hooks_(std::move(hooks)), logger_(logger) {
  // The compression settings are copied once here; Walk hands every request's output a pointer to
  // this one object, which is only read after construction.
  compression_.min_length = settings.gzip_min_length;
  compression_.level = int(settings.gzip_compress_level);
  compression_.methods = settings.included_methods;
}

std::uint64_t Road::BodyBytesWanted(const http::Request& request) {
  int method_index = AcceptedMethodIndex(request.method);
  // An unaccepted method, GET and HEAD want no body bytes, which matches Dispatch: it builds the
  // form from the body only for the other methods.
  if (method_index < 0 || method_index == kGet || method_index == kHead) return 0;
  return FormBodyDemand(request, settings_);
}

void Road::Serve(const http::Request& request, http::ResponseWriter& writer,
                 http::BodyReader& body) {
  Progress progress;
  // Without a request log the times are not even taken.
  if (hooks_.request_log != nullptr) {
    progress.end.start_time = std::chrono::system_clock::now();
    progress.end.start_tick = std::chrono::steady_clock::now();
  }
  // The lease lives until Serve returns or RecoverFailure rethrows, so the context goes back to
  // the pool on every path.
  ContextPool::Lease context = pool_.Take();
  // Reset binds the pooled context to this request, writer and body before any step reads it.
  context->Reset(request, writer, body);
  try {
    Walk(*context, progress);
  } catch (...) {
    RecoverFailure(std::current_exception(), *context, settings_, logger_, hooks_.request_log);
  }
}

void Road::Walk(Context& context, Progress& progress) {
  const http::Request& request = context.request();
  // This is set on every request because contexts are pooled; a null pointer leaves the output
  // uncompressed.
  context.output().set_compress(settings_.enable_gzip ? &compression_ : nullptr);
  if (settings_.IsDev()) context.output().SetHeader("Server", settings_.server_name);
  progress.method_index = AcceptedMethodIndex(request.method);
  // A position of -1 means the method is not accepted: the 405 page is served, static files and
  // routing are skipped, and EndOfRoad still runs.
  if (progress.method_index < 0) {
    ServeErrorPage(context, "405", hooks_.request_log);
  } else {
    if (hooks_.static_files) hooks_.static_files(context);
    // A started response means the static-file step answered. It counts as matched, with an empty
    // pattern.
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
  if (progress.method_index != kGet && progress.method_index != kHead) {
    context.form().BuildWithBody(request, context.body(), settings_);
  }
  // Find fills the context's route parameters while it matches, so SplitSplat below reads what
  // this lookup set.
  const Route* route = routes_.Find(progress.method_index, request.path, context.params());
  if (route == nullptr) {
    ServeErrorPage(context, "404", hooks_.request_log);
    return;
  }
  progress.end.matched = true;
  // The pattern is only viewed; it stays valid because the route table outlives the road.
  progress.end.pattern = route->pattern();
  SplitSplat(context.params());
  context.data().Set("RouterPattern", route->pattern());

  const Route::Action& action = route->ActionFor(EffectiveMethod(context, progress.method_index));
  // The storage is declared before the controller, so the controller is destroyed first and never
  // outlives the bytes it was built in.
  ControllerStorage storage;
  ControllerPtr controller = route->MakeController(storage);
  controller->Init(context, action.name);
  controller->Prepare();
  // If Prepare already answered, the handler and auto-render are skipped, but Finish still runs.
  if (!context.response().started()) {
    // An action with no handler is raised as a request failure, so RecoverFailure gives the
    // answer.
    if (action.handler == nullptr) {
      RaiseRequestFailure(std::string(controller->controller_name()) + " has no handler named " +
                          std::string(action.name));
    }
    (controller.get()->*action.handler)();
    // The response is untouched only if nothing was started and no status is pending. For example,
    // a handler that only fills template data leads to auto-render.
    bool untouched = !context.response().started() && context.output().pending_status() == 0;
    if (untouched && settings_.auto_render) AutoRender(*controller);
  }
  controller->Finish();
}

// The effective method, as a position in kAcceptedMethods: the request's own, except that a
// POST may stand for PUT or DELETE, for clients that can only send GET and POST (exact values
// only).
int Road::EffectiveMethod(Context& context, int method_index) {
  // A POST with "_method" set to "DELETE" runs the DELETE action, while "delete" in lower case
  // leaves it a POST.
  if (method_index != kPost) return method_index;
  std::string_view override = context.Value("_method");
  if (override == "PUT") return kPut;
  if (override == "DELETE") return kDelete;
  return method_index;
}

void Road::AutoRender(Controller& controller) {
  // Without a renderer every auto-render is treated as a missing template and raised as a failure
  // naming the views path and the template name.
  if (hooks_.renderer == nullptr) {
    RaiseRequestFailure("can't find templatefile in the path:" + settings_.views_path + "/" +
                        TemplateNameFor(controller));
  }
  base::Status status = hooks_.renderer->Render(controller);
  // A render error is only logged; the answer stays as far as it got.
  if (!status.ok()) logger_.Log(logs::Level::kError, status);
}

void Road::EndOfRoad(Context& context, const Progress& progress) {
  RequestEnd end = progress.end;
  int written = context.response().status();
  // A response with no status given yet reports 0, which the log sees as 200.
  end.status = written > 0 ? written : 200;
  if (hooks_.request_log != nullptr) hooks_.request_log->RequestEnded(context, end);
  int pending = context.output().pending_status();
  // The pending status is given only after the log line, so the log records the status as it stood
  // before.
  if (pending != 0) context.response().GiveStatus(pending);
}

}  // namespace pergola::web
