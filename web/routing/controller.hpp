#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// The base of every page controller.
//
// A page controller derives from Controller (through PageController, which copies it), adds no
// data members, and lists its own handlers once, in a table of names to member functions:
//
//   class MainController : public web::PageController<MainController> {
//    public:
//     void Get();
//     const web::ControllerType& type() const override;
//   };
//
//   const web::ControllerType& MainController::type() const {
//     static const web::HandlerEntry kHandlers[] = {{"Get", web::AsHandler(&MainController::Get)}};
//     static const web::ControllerType kType{"MainController", kHandlers};
//     return kType;
//   }
//
// The route table keeps one controller as a prototype and makes a fresh one per request with
// CloneInto() (or Clone()); the road then calls Init, Prepare, the handler for the action
// (Route::ActionFor names it), and Finish. A controller belongs to one request; only the
// prototype is shared, and it is only read.
namespace pergola::web {

class Context;
class RequestData;
class Controller;

// A handler: a member function without parameters or result, seen as a member of the base so
// that one table type serves every controller class.
using Handler = void (Controller::*)();

struct HandlerEntry {
  std::string_view name;  // exact, as in "Get"
  Handler handler;
};

// A page controller's member function as a table entry's Handler. (Not constexpr: the compiler
// does not take this conversion in a constant expression, so the tables are static const.)
template <class C>
Handler AsHandler(void (C::*handler)()) {
  static_assert(std::is_base_of_v<Controller, C>);
  return static_cast<Handler>(handler);
}

// What a page controller class says about itself: its type name ("MainController"), which is
// also the controller name of every request it serves, and its own handlers.
struct ControllerType {
  std::string_view name;
  std::span<const HandlerEntry> handlers;
};

// The template extension that Init gives every controller.
inline constexpr std::string_view kTemplateExtension = "tpl";

// Room for the controller of one request on the stack of the code that serves it, so that
// making a fresh controller for every request needs no heap: a page controller adds no data
// members, so every one fits. Holds at most one controller at a time.
class ControllerStorage {
 public:
  static constexpr std::size_t kSize = 256;
  void* bytes() { return bytes_; }

 private:
  alignas(std::max_align_t) std::byte bytes_[kSize];
};

// Ends a controller made by Controller::CloneInto: in its storage, or on the heap.
struct ControllerDeleter {
  bool on_heap = true;
  void operator()(Controller* controller) const;
};
using ControllerPtr = std::unique_ptr<Controller, ControllerDeleter>;

class Controller {
 public:
  virtual ~Controller() = default;
  Controller& operator=(const Controller&) = delete;

  virtual const ControllerType& type() const = 0;
  // A new controller of the same type, copied from this one (a prototype, in its initial state).
  virtual std::unique_ptr<Controller> Clone() const = 0;
  // The same, made in `storage` when it fits there (else on the heap); `storage` must outlive
  // the result.
  virtual ControllerPtr CloneInto(ControllerStorage& storage) const = 0;

  // Whether `name` names a handler, compared exactly: one of the class's own, or one of the
  // base's eight defaults "Get", "Post", "Delete", "Put", "Head", "Patch", "Options", "Trace".
  // The class's own handler wins over a default of the same name.
  bool HasHandler(std::string_view name) const;
  // The handler that the action `action` runs: the handler named by it (as HasHandler finds
  // it), where the eight upper-case method names stand for the base's handler names ("GET" runs
  // "Get", "OPTIONS" runs "Options"); nullptr when there is none.
  Handler HandlerForAction(std::string_view action) const;

  // Sets the controller up for one request: its context, the action (a view of text that lives
  // as long as the route table, or of a literal), no template name, the template extension
  // "tpl", rendering on, and the request's data as template data. The context must outlive the
  // controller's use.
  void Init(Context& context, std::string_view action);
  // Run by the road after Init, and after the handler whether or not it ran. They do nothing
  // unless a page controller overrides them.
  virtual void Prepare() {}
  virtual void Finish() {}

  std::string_view controller_name() const { return type().name; }
  std::string_view action() const { return action_; }
  // The template named by the handler; empty when it named none.
  const std::string& template_name() const { return template_name_; }
  std::string_view template_extension() const { return template_extension_; }
  bool render_enabled() const { return render_enabled_; }
  // Valid only after Init.
  Context& context() const { return *context_; }
  RequestData& data() const;

  // The default handlers. Get, Post, Delete, Put, Head, Patch and Options answer 405 in plain
  // text ("Method Not Allowed" and a line feed, with "X-Content-Type-Options: nosniff"); Trace
  // echoes the request (WriteTraceEcho). A page controller's handler of the same name hides one.
  void Get();
  void Post();
  void Delete();
  void Put();
  void Head();
  void Patch();
  void Options();
  void Trace();

 protected:
  Controller() = default;
  Controller(const Controller&) = default;

  void set_template_name(std::string name) { template_name_ = std::move(name); }
  // The request value `name` (a route parameter first, then the first form value) when it is
  // not empty; else `fallback`.
  std::string GetString(std::string_view name, std::string_view fallback = {}) const;
  // Writes `text` as body bytes (Context::WriteText); the outcome is dropped.
  void WriteText(std::string_view text) const;

 private:
  void MethodNotAllowed();

  Context* context_ = nullptr;
  std::string_view action_;
  std::string template_name_;
  std::string_view template_extension_;
  bool render_enabled_ = true;
};

// The base of page controller class T: makes fresh controllers as copies of a T.
template <class T>
class PageController : public Controller {
 public:
  std::unique_ptr<Controller> Clone() const final {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
  ControllerPtr CloneInto(ControllerStorage& storage) const final {
    const T& self = static_cast<const T&>(*this);
    if constexpr (sizeof(T) <= ControllerStorage::kSize &&
                  alignof(T) <= alignof(std::max_align_t)) {
      return ControllerPtr(std::construct_at(static_cast<T*>(storage.bytes()), self),
                           ControllerDeleter{.on_heap = false});
    } else {
      return ControllerPtr(std::make_unique<T>(self).release(), ControllerDeleter{});
    }
  }
};

}  // namespace pergola::web
