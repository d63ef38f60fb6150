#include "http/header_map.hpp"

#include <utility>

#include "base/ascii.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

// The canonical form of byte `i` of a token name: upper case at the start and after "-".
char CanonicalAt(std::string_view name, std::size_t i) {
  bool upper = i == 0 || name[i - 1] == '-';
  return upper ? base::ToUpper(name[i]) : base::ToLower(name[i]);
}

// Whether `canonical` is the canonical form of `name`, without building that form.
bool MatchesCanonical(std::string_view canonical, std::string_view name, bool is_token) {
  if (canonical.size() != name.size()) return false;
  if (!is_token) return canonical == name;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (canonical[i] != CanonicalAt(name, i)) return false;
  }
  return true;
}

}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  if (!internal::IsToken(name)) return std::string(name);
  std::string canonical(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i) canonical[i] = CanonicalAt(name, i);
  return canonical;
}

void HeaderMap::Add(std::string_view name, std::string value) {
  if (Field* field = Find(name)) {
    field->values.push_back(std::move(value));
    return;
  }
  Field& field = fields_.emplace_back();
  field.name = CanonicalHeaderName(name);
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
  fields_.clear();
  index_.clear();
}

const HeaderMap::Field* HeaderMap::Find(std::string_view name) const {
  if (!index_.empty()) {
    auto it = index_.find(CanonicalHeaderName(name));
    return it == index_.end() ? nullptr : &fields_[it->second];
  }
  bool is_token = internal::IsToken(name);
  for (const Field& field : fields_) {
    if (MatchesCanonical(field.name, name, is_token)) return &field;
  }
  return nullptr;
}

HeaderMap::Field* HeaderMap::Find(std::string_view name) {
  return const_cast<Field*>(std::as_const(*this).Find(name));
}

void HeaderMap::RebuildIndex() {
  index_.clear();
  if (fields_.size() <= kIndexedSize) return;
  index_.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].name, i);
}

}  // namespace pergola::http
