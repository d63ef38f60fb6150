#include "http/header_map.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

// The canonical form of a name, built on the stack for the usual short names so that a lookup
// allocates nothing.
class CanonicalName {
 public:
  // Upper case at the start and after "-", lower case elsewhere; a name that is not a token
  // stays as it is.
  explicit CanonicalName(std::string_view name) : view_(name) {
    char* out = inline_;
    if (name.size() > sizeof inline_) {
      long_.resize(name.size());
      out = long_.data();
    }
    bool upper = true;
    for (std::size_t i = 0; i < name.size(); ++i) {
      auto byte = static_cast<unsigned char>(name[i]);
      if (!internal::kTokenChar[byte]) return;
      out[i] = upper ? internal::kUpperCase[byte] : internal::kLowerCase[byte];
      upper = byte == '-';
    }
    if (!name.empty()) view_ = std::string_view(out, name.size());
  }
  CanonicalName(const CanonicalName&) = delete;
  CanonicalName& operator=(const CanonicalName&) = delete;

  std::string_view view() const { return view_; }

 private:
  char inline_[64];
  std::string long_;
  std::string_view view_;
};

}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  return std::string(CanonicalName(name).view());
}

void HeaderMap::Add(std::string_view name, std::string value) {
  CanonicalName canonical(name);
  if (Field* field = FindCanonical(canonical.view())) {
    field->values.push_back(std::move(value));
    return;
  }
  Field& field = fields_.emplace_back();
  field.name.assign(canonical.view());
  field.values.push_back(std::move(value));
  if (!index_.empty()) {
    index_.emplace(field.name, fields_.size() - 1);
  } else if (fields_.size() > kIndexedSize) {
    RebuildIndex();
  }
}

void HeaderMap::Set(std::string_view name, std::string value) {
  if (Field* field = Find(name)) {
    field->values.clear();
    field->values.push_back(std::move(value));
    return;
  }
  Add(name, std::move(value));
}

void HeaderMap::Remove(std::string_view name) {
  const Field* field = Find(name);
  if (field == nullptr) return;
  fields_.erase(fields_.begin() + (field - fields_.data()));
  if (!index_.empty()) RebuildIndex();
}

std::string_view HeaderMap::Get(std::string_view name) const {
  const Field* field = Find(name);
  return field == nullptr ? std::string_view() : std::string_view(field->values.front());
}

const std::vector<std::string>* HeaderMap::Values(std::string_view name) const {
  const Field* field = Find(name);
  return field == nullptr ? nullptr : &field->values;
}

void HeaderMap::clear() {
  // A map reused for the next request keeps room for a usual number of fields, not the
  // thousands a hostile request may have left.
  if (fields_.capacity() > 2 * kIndexedSize) {
    fields_ = {};
  } else {
    fields_.clear();
  }
  if (!index_.empty()) index_ = {};
}

const HeaderMap::Field* HeaderMap::Find(std::string_view name) const {
  if (!index_.empty()) return FindCanonical(CanonicalName(name).view());
  // Without the index, the name is compared with each field's in place. The fields' names are
  // canonical, so a token matches the one name that equals it in any letter case, and a name
  // that is no token (kept as it is) only its exact self.
  for (const Field& field : fields_) {
    if (field.name.size() != name.size()) continue;
    if (field.name == name) return &field;
    if (internal::IsToken(name) && base::EqualsIgnoreCase(field.name, name)) return &field;
  }
  return nullptr;
}

HeaderMap::Field* HeaderMap::Find(std::string_view name) {
  return const_cast<Field*>(std::as_const(*this).Find(name));
}

const HeaderMap::Field* HeaderMap::FindCanonical(std::string_view canonical) const {
  if (!index_.empty()) {
    auto it = index_.find(canonical);
    return it == index_.end() ? nullptr : &fields_[it->second];
  }
  for (const Field& field : fields_) {
    if (field.name == canonical) return &field;
  }
  return nullptr;
}

HeaderMap::Field* HeaderMap::FindCanonical(std::string_view canonical) {
  return const_cast<Field*>(std::as_const(*this).FindCanonical(canonical));
}

void HeaderMap::RebuildIndex() {
  index_.clear();
  if (fields_.size() <= kIndexedSize) return;
  index_.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].name, i);
}

}  // namespace pergola::http
