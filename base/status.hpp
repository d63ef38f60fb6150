#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace pergola::base {

// The kind of a failure, for a caller that handles some kinds apart from the rest (a missing file
// that one caller skips and another reports, say). Most failures need no kind of their own.
enum class ErrorKind {
  kNone,        // a success
  kOther,       // a failure of no particular kind: the caller can only pass its message on
  kNotFound,    // what was named does not exist (ENOENT)
  kUnopenable,  // it exists, but cannot be opened (no permission, a loop of links, ...)
  kUnreadable,  // it was opened, but reading it failed
  kMalformed,   // it was read, but its content is not valid
};

// The outcome of an operation that can fail in a way the caller must handle: success, or an
// error with a message that names its place ("conf/app.conf: read the content error: ...") and
// the kind of failure it is. Used for everything parsed from outside at start-up; per-request
// faults are typed values of their own module.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // A failure of kind kOther.
  static Status Error(std::string message) { return Status(ErrorKind::kOther, std::move(message)); }
  // A failure of `kind`; kNone is taken as kOther, since an error is never a success.
  static Status Error(ErrorKind kind, std::string message) {
    return Status(kind == ErrorKind::kNone ? ErrorKind::kOther : kind, std::move(message));
  }

  bool ok() const { return !message_.has_value(); }
  // kNone for a success.
  ErrorKind kind() const { return kind_; }
  // The error text; empty for a success.
  const std::string& message() const {
    static const std::string kEmpty;
    return message_ ? *message_ : kEmpty;
  }

 private:
  Status(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind_ = ErrorKind::kNone;
  std::optional<std::string> message_;
};

// A value of type T, or the error that prevented it. Construct from a T for success and from a
// failed Status for an error; reading value() of an error is a programming fault.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error of a failed result; a success's status for a value.
  Status status() const { return ok() ? Status() : std::get<Status>(state_); }
  ErrorKind kind() const { return ok() ? ErrorKind::kNone : std::get<Status>(state_).kind(); }
  const std::string& message() const {
    static const std::string kEmpty;
    return ok() ? kEmpty : std::get<Status>(state_).message();
  }

 private:
  std::variant<T, Status> state_;
};

}  // namespace pergola::base
