#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "http/body_reader.hpp"
#include "web/forms/form_values.hpp"

// multipart/form-data bodies as form values (RFC 7578): the boundary of the "Content-Type"
// field, and the reader that turns a body into values and file parts within the memory budgets.
namespace pergola::web {

// The multipart value budget is "MaxMemory" plus this.
inline constexpr std::int64_t kMultipartValueAllowance = 10485760;

// The values and file parts of a multipart body.
struct MultipartForm {
  FormValues values;
  std::vector<FormFile> files;
};

// The boundary of a "Content-Type" value that parses whole as "multipart/form-data" (letter
// case ignored) with well-formed parameters. Fails when it does not, or when "boundary" is
// missing or empty. Thread-safe.
base::Result<std::string> MultipartBoundary(std::string_view content_type);

// Reads a multipart/form-data body to its closing delimiter, streaming: a part counts when its
// "Content-Disposition" parses as "form-data" with a non-empty "name"; without a non-empty
// "filename" it is a value, else a file part, held in memory while it fits in what is left of
// `max_memory` after earlier file parts in memory, else written to a temporary file named
// "multipart-...". A part whose "Content-Transfer-Encoding" is "quoted-printable" (letter case
// ignored) is decoded first, and its decoded size is what counts.
// Value parts and file parts in memory together may take `max_memory` plus
// kMultipartValueAllowance bytes. Fails on any fault (budget exceeded, malformed, cut short,
// unreadable, a temporary file not writable); then nothing is kept and no temporary file of
// this body remains. Not thread-safe for one `body`.
base::Result<MultipartForm> ReadMultipartForm(http::BodyReader& body, std::string_view boundary,
                                              std::int64_t max_memory);

}  // namespace pergola::web
