#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pergola::tmpl {

// A fragment of HTML that its producer vouches for (framework-built markup). It is written
// unchanged where it lands in HTML text; in every other context it is escaped like any text.
struct SafeHtml {
  std::string html;
};

// The data a template sees: null, bool, int64, double, string, list, map with string keys
// (iterated in key order) or SafeHtml.
//
// Strings, lists, maps and SafeHtml hold shared immutable payloads, so copying a Value costs a
// reference-count increment and never copies the data. A Value is immutable once built and can
// be read from several threads at once.
//
//   Value::Map page{{"Website", "www.example.com"}, {"Count", 3}};
//   Value data(std::move(page));
class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;
  enum class Kind { kNull, kBool, kInt, kDouble, kString, kList, kMap, kSafeHtml };

  Value() = default;
  Value(std::nullptr_t) {}                                 // NOLINT: implicit by design
  Value(bool b) : data_(b) {}                              // NOLINT
  Value(int i) : data_(std::int64_t{i}) {}                 // NOLINT
  Value(long i) : data_(std::int64_t{i}) {}                // NOLINT
  Value(long long i) : data_(std::int64_t{i}) {}           // NOLINT
  Value(double d) : data_(d) {}                            // NOLINT
  Value(const char* s) : Value(std::string(s)) {}          // NOLINT
  Value(std::string_view s) : Value(std::string(s)) {}     // NOLINT
  Value(std::string s);                                    // NOLINT
  Value(List list);                                        // NOLINT
  Value(Map map);                                          // NOLINT
  Value(SafeHtml html);                                    // NOLINT

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_number() const { return kind() == Kind::kInt || kind() == Kind::kDouble; }

  // Typed reads; reading the wrong kind is a programming fault (check kind() first).
  bool AsBool() const { return std::get<bool>(data_); }
  std::int64_t AsInt() const { return std::get<std::int64_t>(data_); }
  double AsDouble() const { return std::get<double>(data_); }
  // An int or a double as a double.
  double AsNumber() const;
  // The text of a string, or the markup of a SafeHtml.
  const std::string& AsString() const;
  const List& AsList() const { return *std::get<std::shared_ptr<const List>>(data_); }
  const Map& AsMap() const { return *std::get<std::shared_ptr<const Map>>(data_); }

  // The entry `key` of a map; nullptr when absent or when this is not a map.
  const Value* Find(std::string_view key) const;

  // Truth as templates see it: false, 0, 0.0, null and empty strings, lists and maps are false.
  bool IsTrue() const;

  // "null", "bool", "int", "float", "string", "list", "map", "safe html": for error texts.
  static std::string_view KindName(Kind kind);

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<const std::string>,
               std::shared_ptr<const List>, std::shared_ptr<const Map>,
               std::shared_ptr<const SafeHtml>>
      data_;
};

}  // namespace pergola::tmpl
