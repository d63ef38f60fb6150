// multipart/form-data bodies. The input's first line is the boundary, the rest the body.
// The stream parser must report the same parts for the body at once and in pieces; the form
// reader, with a memory budget small enough to send parts to temporary files, must keep what it
// reports consistent and leave no temporary file and no open descriptor behind.
#include <dirent.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "fuzz/fuzz_support.hpp"
#include "http/body_reader.hpp"
#include "http/header_map.hpp"
#include "web/forms/multipart_form.hpp"
#include "web/forms/multipart_parser.hpp"

namespace {

using pergola::base::Status;

// The parser's reports as one text, so that two runs compare with ==.
class Recorder : public pergola::web::MultipartHandler {
 public:
  Status OnPartBegin(pergola::http::HeaderMap headers) override {
    log_ += "begin";
    for (const auto& field : headers.fields()) log_ += "|" + field.name;
    data_open_ = false;
    return {};
  }
  Status OnPartData(std::string_view data) override {
    if (!data_open_) log_ += "\ndata:";
    data_open_ = true;
    log_.append(data);
    return {};
  }
  Status OnPartEnd() override {
    log_ += "\nend\n";
    data_open_ = false;
    return {};
  }
  const std::string& log() const { return log_; }

 private:
  std::string log_;
  bool data_open_ = false;
};

struct Parsed {
  std::string log;
  std::string error;
  bool done = false;
};

Parsed Parse(std::string_view boundary, const std::vector<std::string_view>& pieces) {
  Recorder recorder;
  pergola::web::MultipartParser parser(boundary, recorder);
  Status status;
  for (std::string_view piece : pieces) {
    status = parser.Feed(piece);
    if (!status.ok()) break;
  }
  return {recorder.log(), status.message(), parser.done()};
}

class PieceReader : public pergola::http::BodyReader {
 public:
  explicit PieceReader(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}
  std::int64_t Read(char* dest, std::size_t size) override {
    while (next_ < pieces_.size() && pieces_[next_].empty()) ++next_;
    if (next_ == pieces_.size()) return 0;
    std::string_view& piece = pieces_[next_];
    std::size_t n = std::min(size, piece.size());
    std::memcpy(dest, piece.data(), n);
    piece.remove_prefix(n);
    return static_cast<std::int64_t>(n);
  }

 private:
  std::vector<std::string_view> pieces_;
  std::size_t next_ = 0;
};

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

std::string temp_folder;

void CheckForm(std::string_view boundary, const std::vector<std::string_view>& pieces,
               std::int64_t max_memory) {
  std::size_t descriptors = OpenDescriptors();
  {
    PieceReader reader(pieces);
    auto form = pergola::web::ReadMultipartForm(reader, boundary, max_memory);
    if (form.ok()) {
      for (const pergola::web::FormFile& file : form->files) {
        PERGOLA_FUZZ_CHECK(!file.field_name.empty() && !file.filename.empty());
        if (file.in_memory()) {
          PERGOLA_FUZZ_CHECK(file.size == static_cast<std::int64_t>(file.content.size()));
        } else {
          PERGOLA_FUZZ_CHECK(file.content.empty() && file.size == file.spool.size());
          PERGOLA_FUZZ_CHECK(std::filesystem::file_size(file.spool.path()) ==
                             static_cast<std::uintmax_t>(file.size));
        }
      }
    } else {
      PERGOLA_FUZZ_CHECK(std::filesystem::is_empty(temp_folder));
    }
  }
  PERGOLA_FUZZ_CHECK(std::filesystem::is_empty(temp_folder));
  PERGOLA_FUZZ_CHECK(OpenDescriptors() == descriptors);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Temporary files go to a folder of this process, so that one left behind is seen at once.
  std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-multipart-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  temp_folder = pattern;
  ::setenv("TMPDIR", temp_folder.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(temp_folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos || line_end == 0 || line_end > 70) return 0;
  std::string_view boundary = input.substr(0, line_end);
  std::string_view body = input.substr(line_end + 1);

  std::vector<std::string_view> pieces = pergola::fuzz::Pieces(body);
  Parsed whole = Parse(boundary, {body});
  Parsed split = Parse(boundary, pieces);
  PERGOLA_FUZZ_CHECK(whole.log == split.log && whole.error == split.error);
  PERGOLA_FUZZ_CHECK(whole.done == split.done);

  // A budget from the body's length: some parts fit in memory, others go to files.
  CheckForm(boundary, pieces, static_cast<std::int64_t>(body.size() % 61));
  return 0;
}
