#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/body_reader.hpp"
#include "http/header_map.hpp"
#include "http/request.hpp"
#include "web/forms/temp_file.hpp"

// The form values of one request: the url-encoded body (POST, PUT, PATCH), then the query
// string, then a multipart/form-data body (every method but GET and HEAD), built once.
//
//   RequestForm form;
//   form.BuildWithBody(req, body, settings);  // before routing, for methods other than GET/HEAD
//   std::string_view data = form.values().First("data");
namespace pergola::web {

// A url-encoded body longer than this gives no values.
inline constexpr std::int64_t kMaxUrlEncodedBodyBytes = 10485760;
// The multipart value budget is "MaxMemory" plus this.
inline constexpr std::int64_t kMultipartValueAllowance = 10485760;
// Bodies are read in pieces of this size, never whole.
inline constexpr std::size_t kBodyReadChunkBytes = 64 * 1024;

// Form building reads "MaxMemory" and "CopyRequestBody" of the settings.
struct Settings;

// The name and value pairs of a form, in the order they were added. Names and values are bytes
// after decoding; names are compared byte for byte (letter case counts, nothing trimmed).
//
// A form may hold millions of tiny pairs (10 MiB of "a&"), so a pair is not an object of its own:
// small pairs are packed one after the other into blocks of shared storage (a length prefix and
// the bytes, three bytes for "a&"), large ones keep their own strings. A body therefore costs
// at most about one and a half times its text, however dense its pairs. A lookup walks the pairs
// in order, which is cheap beside the parse that made them.
//
// Views handed out (First(), the pairs of an iteration) live as long as this object is not
// cleared, appended to another or destroyed; adding pairs leaves them valid. Not thread-safe;
// belongs to one request.
class FormValues {
 public:
  struct Pair {
    std::string_view name;
    std::string_view value;
    bool operator==(const Pair&) const = default;
  };

  // Walks the pairs in the order they were added.
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Pair;
    using difference_type = std::ptrdiff_t;
    using pointer = const Pair*;
    using reference = const Pair&;

    Iterator() = default;
    const Pair& operator*() const { return pair_; }
    const Pair* operator->() const { return &pair_; }
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return block_ == other.block_ && offset_ == other.offset_;
    }

   private:
    friend class FormValues;
    Iterator(const FormValues& values, std::size_t block, std::size_t offset);
    // Reads the pair at the current place, moving to the next block when this one is done.
    void Settle();

    const FormValues* values_ = nullptr;
    std::size_t block_ = 0;
    std::size_t offset_ = 0;
    std::size_t next_offset_ = 0;
    Pair pair_;
  };

  using value_type = Pair;
  using const_iterator = Iterator;

  FormValues() = default;
  FormValues(FormValues&&) noexcept = default;
  FormValues& operator=(FormValues&&) noexcept = default;

  Iterator begin() const { return Iterator(*this, 0, 0); }
  Iterator end() const { return Iterator(*this, blocks_.size(), 0); }
  // The number of pairs.
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The first value of `name`, or empty when there is none.
  std::string_view First(std::string_view name) const;

  // Adds a pair after the others: a small one is copied into the shared storage, a large one
  // kept as given.
  void Add(std::string name, std::string value);
  // Adds every pair of `other` after this object's pairs; `other` is left empty.
  void Append(FormValues&& other);
  // Forgets every pair and gives the storage back.
  void clear();

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  struct LargePair {
    std::string name;
    std::string value;
  };
  static constexpr std::size_t kSmall = static_cast<std::size_t>(-1);
  // One stored pair as read back: its views, the index of its large pair (kSmall for a pair in
  // the blocks) and where it ends.
  struct Entry {
    Pair pair;
    std::size_t large_index = kSmall;
    std::size_t end = 0;
  };

  Entry Read(std::size_t block, std::size_t offset) const;
  void AddSmall(std::string_view name, std::string_view value);
  void AddLarge(std::unique_ptr<LargePair> pair);
  // Room for `bytes` more at the end of the last block, or in a new block.
  char* Reserve(std::size_t bytes);

  std::vector<Block> blocks_;
  // Each on the heap, so that adding a pair moves none of the strings that views point into.
  std::vector<std::unique_ptr<LargePair>> large_;
  std::size_t size_ = 0;
};

// A file part of a multipart body (a part with a non-empty "filename"). It gives no form value.
struct FormFile {
  std::string field_name;  // the part's "name"
  std::string filename;    // as the client sent it; never trust it as a path
  http::HeaderMap header;  // the part's header fields
  std::int64_t size = 0;
  // The bytes when the part was held in memory; empty when it went to `spool`.
  std::string content;
  // The temporary file holding the bytes when the part was too large for memory; its path is
  // empty otherwise. Deleted with this object.
  TempFile spool;

  bool in_memory() const { return spool.path().empty(); }
};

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
