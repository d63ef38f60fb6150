#include "web/forms/multipart_form.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/ascii.hpp"
#include "web/forms/media_type.hpp"
#include "web/forms/multipart_parser.hpp"
#include "web/forms/quoted_printable.hpp"
#include "web/forms/temp_file.hpp"

namespace pergola::web {
namespace {

base::Status TooLarge() {
  return base::Status::Error("multipart: message too large");
}

// The bytes of one part while it arrives. A string that grows by doubling holds up to three
// times its size at the moment it moves, which would put a part held in memory far past the
// budget; here everything past the first block goes into blocks of a fixed size. A file part
// that outgrows memory is written out block by block, so streaming never holds more than the
// memory allowed plus a block.
class PartBuffer {
 public:
  std::size_t size() const { return size_; }

  void Append(std::string_view data) {
    while (!data.empty()) {
      if (blocks_.empty() || blocks_.back().size() >= kBlockBytes) {
        blocks_.emplace_back();
        if (blocks_.size() > 1) blocks_.back().reserve(kBlockBytes);
      }
      std::string& block = blocks_.back();
      std::size_t take = std::min(data.size(), kBlockBytes - block.size());
      block.append(data.substr(0, take));
      data.remove_prefix(take);
      size_ += take;
    }
  }

  // Writes the bytes to `file` and empties the buffer.
  base::Status MoveTo(TempFile& file) {
    for (std::string& block : blocks_) {
      base::Status status = file.Write(block);
      if (!status.ok()) return status;
      std::string().swap(block);
    }
    Clear();
    return {};
  }

  // The bytes as one string; the buffer is empty afterwards. Each block is released as soon as
  // it has been copied.
  std::string Take() {
    std::string out;
    if (blocks_.size() == 1) {
      out = std::move(blocks_.front());
    } else {
      out.reserve(size_);
      for (std::string& block : blocks_) {
        out += block;
        std::string().swap(block);
      }
    }
    Clear();
    return out;
  }

  void Clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr std::size_t kBlockBytes = 1 << 20;

  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// Turns parts into values and file parts, keeping the budgets. Whatever it holds is dropped,
// temporary files included, when it is destroyed without Take().
class FormCollector final : public MultipartHandler {
 public:
  explicit FormCollector(std::int64_t max_memory)
      : file_memory_left_(max_memory),
        value_budget_left_(max_memory > std::numeric_limits<std::int64_t>::max() -
                                            kMultipartValueAllowance
                               ? std::numeric_limits<std::int64_t>::max()
                               : max_memory + kMultipartValueAllowance) {}

  base::Status OnPartBegin(http::HeaderMap headers) override;
  base::Status OnPartData(std::string_view data) override;
  base::Status OnPartEnd() override;

  MultipartForm Take() && { return std::move(form_); }

 private:
  enum class Kind { kSkipped, kValue, kFile };

  base::Status Store(std::string_view data);
  base::Status StoreFileData(std::string_view data);
  base::Status Spill();
  base::Status FinishFile();
  // Charges bytes to the value budget; a total of exactly the budget passes.
  base::Status Charge(std::int64_t bytes) {
    value_budget_left_ -= bytes;
    return value_budget_left_ < 0 ? TooLarge() : base::Status();
  }

  std::int64_t file_memory_left_;
  std::int64_t value_budget_left_;
  Kind kind_ = Kind::kSkipped;
  bool quoted_printable_ = false;
  QuotedPrintableDecoder decoder_;
  std::string decoded_;
  PartBuffer bytes_;  // the current value, or the current file while in memory
  FormFile file_;
  MultipartForm form_;
};

base::Status FormCollector::OnPartBegin(http::HeaderMap headers) {
  kind_ = Kind::kSkipped;
  auto disposition = ParseMediaType(headers.Get("Content-Disposition"));
  if (!disposition.ok() || disposition->type != "form-data") return {};
  const std::string* name = disposition->Param("name");
  if (name == nullptr || name->empty()) return {};
  const std::string* filename = disposition->Param("filename");
  kind_ = filename == nullptr || filename->empty() ? Kind::kValue : Kind::kFile;
  quoted_printable_ =
      base::EqualsIgnoreCase(headers.Get("Content-Transfer-Encoding"), "quoted-printable");
  decoder_ = QuotedPrintableDecoder();
  bytes_.Clear();
  file_ = FormFile();
  file_.field_name = *name;
  if (kind_ == Kind::kFile) {
    file_.filename = *filename;
    file_.header = std::move(headers);
  }
  return {};
}

base::Status FormCollector::OnPartData(std::string_view data) {
  if (kind_ == Kind::kSkipped) return {};
  if (!quoted_printable_) return Store(data);
  decoded_.clear();
  base::Status status = decoder_.Feed(data, decoded_);
  if (!status.ok()) return status;
  return Store(decoded_);
}

base::Status FormCollector::OnPartEnd() {
  if (kind_ == Kind::kSkipped) return {};
  if (quoted_printable_) {
    decoded_.clear();
    base::Status status = decoder_.Finish(decoded_);
    if (status.ok()) status = Store(decoded_);
    if (!status.ok()) return status;
  }
  Kind kind = std::exchange(kind_, Kind::kSkipped);
  if (kind == Kind::kFile) return FinishFile();
  // An empty value costs nothing, but a budget already below zero still refuses it.
  base::Status status = Charge(0);
  if (!status.ok()) return status;
  form_.values.AddOwned(std::move(file_.field_name), bytes_.Take());
  return {};
}

base::Status FormCollector::Store(std::string_view data) {
  if (data.empty()) return {};
  if (kind_ == Kind::kFile) return StoreFileData(data);
  base::Status status = Charge(static_cast<std::int64_t>(data.size()));
  if (!status.ok()) return status;
  bytes_.Append(data);
  return {};
}

base::Status FormCollector::StoreFileData(std::string_view data) {
  if (file_.in_memory()) {
    if (static_cast<std::int64_t>(bytes_.size() + data.size()) <= file_memory_left_) {
      bytes_.Append(data);
      return {};
    }
    base::Status status = Spill();
    if (!status.ok()) return status;
  }
  return file_.spool.Write(data);
}

// Moves the current file part from memory to a temporary file.
base::Status FormCollector::Spill() {
  auto spool = TempFile::Create("multipart-");
  if (!spool.ok()) return spool.status();
  file_.spool = std::move(*spool);
  return bytes_.MoveTo(file_.spool);
}

base::Status FormCollector::FinishFile() {
  if (file_.in_memory() && static_cast<std::int64_t>(bytes_.size()) > file_memory_left_) {
    base::Status status = Spill();  // an empty part when no memory is left at all
    if (!status.ok()) return status;
  }
  if (file_.in_memory()) {
    auto size = static_cast<std::int64_t>(bytes_.size());
    file_memory_left_ -= size;
    base::Status status = Charge(size);
    if (!status.ok()) return status;
    file_.size = size;
    file_.content = bytes_.Take();
  } else {
    file_.spool.Close();
    file_.size = file_.spool.size();
  }
  form_.files.push_back(std::move(file_));
  return {};
}

}  // namespace

base::Result<std::string> MultipartBoundary(std::string_view content_type) {
  auto media = ParseMediaType(content_type);
  if (!media.ok()) return media.status();
  if (media->type != "multipart/form-data") {
    return base::Status::Error("not multipart/form-data");
  }
  const std::string* boundary = media->Param("boundary");
  if (boundary == nullptr) return base::Status::Error("no multipart boundary");
  if (boundary->empty()) return base::Status::Error("empty multipart boundary");
  return *boundary;
}

base::Result<MultipartForm> ReadMultipartForm(http::BodyReader& body, std::string_view boundary,
                                              std::int64_t max_memory) {
  if (boundary.empty()) return base::Status::Error("empty multipart boundary");
  FormCollector collector(max_memory);
  MultipartParser parser(boundary, collector);
  std::string chunk(kBodyReadChunkBytes, '\0');
  while (!parser.done()) {
    std::int64_t n = body.Read(chunk.data(), chunk.size());
    if (n < 0) return base::Status::Error("multipart body broke off");
    if (n == 0) return base::Status::Error("multipart body ends before its closing boundary");
    base::Status status = parser.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    if (!status.ok()) return status;
  }
  return std::move(collector).Take();
}

}  // namespace pergola::web
