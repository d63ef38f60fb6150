#include "http/header_map.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/ascii.hpp"
#include "http/internal/canonical_name.hpp"
#include "http/internal/char_class.hpp"

namespace pergola::http {
namespace {

using internal::CanonicalName;

// Makes `value` the field's only value, writing into the storage of its first one.
void AssignOnlyValue(HeaderMap::Field& field, std::string_view value) {
  if (field.values.empty()) {
    field.values.emplace_back(value);
    return;
  }
  field.values.resize(1);
  field.values.front().assign(value);
}

// The heap bytes a field's strings hold, counted by capacity.
std::size_t HeldBytes(const HeaderMap::Field& field) {
  std::size_t bytes = field.name.capacity() + field.values.capacity() * sizeof(std::string);
  for (const std::string& value : field.values) bytes += value.capacity();
  return bytes;
}

}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  return std::string(CanonicalName(name).view());
}

HeaderMap::HeaderMap(const HeaderMap& other) {
  *this = other;
}

HeaderMap::HeaderMap(HeaderMap&& other) noexcept
    : fields_(std::move(other.fields_)),
      size_(std::exchange(other.size_, 0)),
      written_(std::exchange(other.written_, false)),
      index_(std::move(other.index_)) {}

HeaderMap& HeaderMap::operator=(const HeaderMap& other) {
  if (this == &other) return *this;
  // Each field is assigned over an entry this map already has, so its strings keep their
  // storage; only entries beyond those are made.
  for (std::size_t i = 0; i < other.size_; ++i) {
    if (i == fields_.size()) fields_.emplace_back();
    if (fields_[i].name != other.fields_[i].name) fields_[i].name.assign(other.fields_[i].name);
    fields_[i].values = other.fields_[i].values;
  }
  size_ = other.size_;
  written_ = written_ || size_ > 0;
  // Most maps have no index: nothing to copy.
  if (!index_.empty() || !other.index_.empty()) index_ = other.index_;
  return *this;
}

HeaderMap& HeaderMap::operator=(HeaderMap&& other) noexcept {
  if (this == &other) return *this;
  fields_ = std::move(other.fields_);
  size_ = std::exchange(other.size_, 0);
  written_ = std::exchange(other.written_, false);
  index_ = std::move(other.index_);
  other.fields_.clear();
  return *this;
}

void HeaderMap::Add(std::string_view name, std::string_view value) {
  AddCanonical(CanonicalName(name).view(), value);
}

void HeaderMap::AddCanonical(std::string_view canonical, std::string_view value) {
  written_ = true;
  if (Field* field = FindCanonical(canonical)) {
    field->values.emplace_back(value);
    return;
  }
  AssignOnlyValue(Append(canonical), value);
}

void HeaderMap::Set(std::string_view name, std::string_view value) {
  written_ = true;
  if (Field* field = Find(name)) {
    AssignOnlyValue(*field, value);
    return;
  }
  AssignOnlyValue(Append(CanonicalName(name).view()), value);
}

void HeaderMap::SetCanonical(std::string_view canonical, std::string_view value) {
  written_ = true;
  if (Field* field = FindCanonical(canonical)) {
    AssignOnlyValue(*field, value);
    return;
  }
  AssignOnlyValue(Append(canonical), value);
}

void HeaderMap::SetContentLength(std::uint64_t length) {
  char digits[20];
  char* end = std::to_chars(digits, digits + sizeof digits, length).ptr;
  SetCanonical("Content-Length", std::string_view(digits, end - digits));
}

void HeaderMap::Remove(std::string_view name) {
  const Field* field = Find(name);
  if (field == nullptr) return;
  // The removed entry moves behind the others, where it stays as a spare.
  auto at = fields_.begin() + (field - fields_.data());
  std::rotate(at, at + 1, fields_.begin() + static_cast<std::ptrdiff_t>(size_));
  --size_;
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
  size_ = 0;
  if (!written_) return;
  written_ = false;
  if (!index_.empty()) index_ = {};
  // A map reused for the next message keeps room for a usual head, not the thousands of fields
  // or the long values a hostile request may have left.
  std::size_t held = fields_.capacity() * sizeof(Field);
  for (const Field& field : fields_) held += HeldBytes(field);
  if (fields_.capacity() > 2 * kIndexedSize || held > kKeptBytes) fields_ = {};
}

const HeaderMap::Field* HeaderMap::Find(std::string_view name) const {
  if (!index_.empty()) return FindCanonical(CanonicalName(name).view());
  // Without the index, the name is compared with each field's in place. The fields' names are
  // canonical, so a token matches the one name that equals it in any letter case, and a name
  // that is no token (kept as it is) only its exact self.
  for (const Field& field : fields()) {
    if (field.name.size() != name.size()) continue;
    // Names of one length mostly differ in their first letter already.
    if (!name.empty() && base::ToLower(field.name.front()) != base::ToLower(name.front())) continue;
    if (field.name == name) return &field;
    if (base::EqualsIgnoreCase(field.name, name) && internal::IsToken(name)) return &field;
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
  for (const Field& field : fields()) {
    if (field.name == canonical) return &field;
  }
  return nullptr;
}

HeaderMap::Field* HeaderMap::FindCanonical(std::string_view canonical) {
  return const_cast<Field*>(std::as_const(*this).FindCanonical(canonical));
}

HeaderMap::Field& HeaderMap::Append(std::string_view canonical) {
  if (size_ == fields_.size()) fields_.emplace_back();
  Field& field = fields_[size_++];
  // A spare entry often held this very name: messages on a connection tend to carry the same
  // fields in the same order.
  if (field.name != canonical) field.name.assign(canonical);
  if (!index_.empty()) {
    index_.emplace(field.name, size_ - 1);
  } else if (size_ > kIndexedSize) {
    RebuildIndex();
  }
  return field;
}

void HeaderMap::RebuildIndex() {
  index_.clear();
  if (size_ <= kIndexedSize) return;
  index_.reserve(size_);
  for (std::size_t i = 0; i < size_; ++i) index_.emplace(fields_[i].name, i);
}

}  // namespace pergola::http
