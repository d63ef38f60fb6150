#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pergola::http {

// Brings a field name into canonical form: the first letter and every letter after a "-" in
// upper case, every other letter in lower case ("content-TYPE" -> "Content-Type"). A name that
// holds a byte outside the token set is returned unchanged, as the wire is never guessed at.
std::string CanonicalHeaderName(std::string_view name);

// The header fields of a request or of an answer: canonical names, each with its values in the
// order they were added. A name given to any member is canonicalised first, so lookups ignore
// letter case. Small and flat: a message has a handful of fields, so a linear search beats a
// tree, and the order of first appearance is kept. A map that grows past kIndexedSize fields
// (a hostile head can hold thousands) also keeps a hash index, so filling it stays linear.
//
// A map reused from one message to the next keeps its fields' strings: clear() and Remove() only
// mark entries as spare, and a later Add() writes into a spare entry in place, so a connection's
// usual fields cost no allocation after its first request. What is kept is bounded (kKeptBytes).
//
// Not thread-safe; a map belongs to one request.
class HeaderMap {
 public:
  struct Field {
    std::string name;  // canonical
    std::vector<std::string> values;
  };

  static constexpr std::size_t kIndexedSize = 32;
  // clear() keeps the storage of the fields only while it holds at most this many bytes.
  static constexpr std::size_t kKeptBytes = 8 * 1024;

  HeaderMap() = default;
  HeaderMap(const HeaderMap& other);
  HeaderMap(HeaderMap&& other) noexcept;
  // Copies the fields into this map's own kept storage.
  HeaderMap& operator=(const HeaderMap& other);
  HeaderMap& operator=(HeaderMap&& other) noexcept;

  // A value given to Add() or Set() is copied into the map's storage, so it must not point into
  // this map's own fields.
  // Appends a value to the field, creating it at the end when it is new.
  void Add(std::string_view name, std::string_view value);
  // Add() for a name already in canonical form, which is not brought into it again.
  void AddCanonical(std::string_view canonical, std::string_view value);
  // Replaces every value of the field with this one value.
  void Set(std::string_view name, std::string_view value);
  // Set() for a name already in canonical form ("Content-Type"), which is not brought into it
  // again.
  void SetCanonical(std::string_view canonical, std::string_view value);
  // Sets "Content-Length" to `length` in decimal, written on the stack.
  void SetContentLength(std::uint64_t length);
  void Remove(std::string_view name);

  bool Has(std::string_view name) const { return Find(name) != nullptr; }
  // The first value, or empty when the field is absent.
  std::string_view Get(std::string_view name) const;
  // All values of the field, or nullptr when it is absent.
  const std::vector<std::string>* Values(std::string_view name) const;

  std::span<const Field> fields() const { return {fields_.data(), size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Removes every field; their storage is kept for reuse unless it grew past kKeptBytes.
  void clear();

 private:
  // Lookups by any name, and by a name already in canonical form.
  const Field* Find(std::string_view name) const;
  Field* Find(std::string_view name);
  const Field* FindCanonical(std::string_view canonical) const;
  Field* FindCanonical(std::string_view canonical);
  // A field at the end for a canonical name not in the map, reusing a spare entry if any.
  Field& Append(std::string_view canonical);
  void RebuildIndex();

  // Transparent hashing, so the index is searched with a string_view and no copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
      return std::hash<std::string_view>()(name);
    }
  };

  // The fields in order in [0, size_); the entries after them are spare, kept for their storage.
  std::vector<Field> fields_;
  std::size_t size_ = 0;
  // Whether a field was written since the last clear(), which otherwise finds nothing to do.
  bool written_ = false;
  // Canonical name -> position in fields_, kept only once the map has grown past kIndexedSize
  // fields; empty (and allocation-free) before.
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_;
};

}  // namespace pergola::http
