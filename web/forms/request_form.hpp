#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/body_reader.hpp"
#include "http/request.hpp"
#include "web/forms/form_values.hpp"

// The form values of one request: the url-encoded body (POST, PUT, PATCH), then the query
// string, then a multipart/form-data body (every method but GET and HEAD), built once.
//
//   RequestForm form;
//   form.BuildWithBody(req, body, settings);  // before routing, for methods other than GET/HEAD
//   std::string_view data = form.values().First("data");
namespace pergola::web {

// A url-encoded body longer than this gives no values.
inline constexpr std::int64_t kMaxUrlEncodedBodyBytes = 10485760;

// Form building reads "MaxMemory" and "CopyRequestBody" of the settings.
struct Settings;

// How many bytes of the body form building will read for this request (method as received,
// header fields): what the server should read before the handler runs.
//   GET, HEAD, and bodies nobody reads: 0.
//   A multipart/form-data body that will be parsed: UINT64_MAX (it is parsed as a stream).
//   "CopyRequestBody" on (not multipart): "MaxMemory" + 1 (the copy keeps "MaxMemory" bytes;
//   the one more tells a body that fits from a longer one, which gives no values).
//   POST, PUT, PATCH with a url-encoded body: kMaxUrlEncodedBodyBytes + 1.
// Thread-safe (pure).
std::uint64_t FormBodyDemand(const http::Request& req, const Settings& settings);

// The form state of one request: built at most once; the temporary files of a multipart body
// live until Reset() or destruction, that is until the request ends. No fault met while
// building is reported: a body that is malformed, too large or cut short simply adds no
// values, as the rules of each source say.
//
// Not thread-safe; belongs to one request.
class RequestForm {
 public:
  RequestForm() = default;
  RequestForm(RequestForm&&) noexcept = default;
  RequestForm& operator=(RequestForm&&) noexcept = default;

  // For methods other than GET and HEAD: the body copy when "CopyRequestBody" applies, the
  // url-encoded body, the query string, then a multipart body. Does nothing when already built.
  // Reads `body` only as far as FormBodyDemand() allows for.
  void BuildWithBody(const http::Request& req, http::BodyReader& body, const Settings& settings);
  // For GET and HEAD, at the first lookup: the query string only. Does nothing when built.
  void BuildFromQuery(const http::Request& req);

  bool built() const { return built_; }
  const FormValues& values() const { return values_; }
  // The file parts of a multipart body, in body order.
  const std::vector<FormFile>& files() const { return files_; }
  // The "CopyRequestBody" copy; empty when the setting is off or the body is multipart.
  const std::string& body_copy() const { return body_copy_; }

  // Forgets everything for the next request; deletes the temporary files.
  void Reset();

 private:
  bool built_ = false;
  FormValues values_;
  std::vector<FormFile> files_;
  std::string body_copy_;
};

}  // namespace pergola::web
