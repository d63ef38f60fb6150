/*
 * Builds each heap payload of a Value as a shared const pointer and reads it back by dispatching
 * on kind().
 */
#include "tmpl/value.hpp"

namespace pergola::tmpl {

Value::Value(std::string s) : data_(std::make_shared<const std::string>(std::move(s))) {}
Value::Value(List list) : data_(std::make_shared<const List>(std::move(list))) {}
Value::Value(Map map) : data_(std::make_shared<const Map>(std::move(map))) {}
Value::Value(SafeHtml html) : data_(std::make_shared<const SafeHtml>(std::move(html))) {}

double Value::AsNumber() const {
  // A kind other than int goes to AsDouble, so anything but a double makes std::get throw
  // std::bad_variant_access.
  return kind() == Kind::kInt ? static_cast<double>(AsInt()) : AsDouble();
}

const std::string& Value::AsString() const {
  // SafeHtml is read through the same call as a string, so callers reading text need not tell the
  // two apart.
  if (kind() == Kind::kSafeHtml) return std::get<std::shared_ptr<const SafeHtml>>(data_)->html;
  return *std::get<std::shared_ptr<const std::string>>(data_);
}

const Value* Value::Find(std::string_view key) const {
  if (kind() != Kind::kMap) return nullptr;
  const Map& map = AsMap();
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool Value::IsTrue() const {
  switch (kind()) {
    case Kind::kNull: return false;
    case Kind::kBool: return AsBool();
    case Kind::kInt: return AsInt() != 0;
    case Kind::kDouble: return AsDouble() != 0;
    case Kind::kString:
    case Kind::kSafeHtml: return !AsString().empty();
    case Kind::kList: return !AsList().empty();
    case Kind::kMap: return !AsMap().empty();
  }
  // Reached only for a kind outside the enumerators, since each enumerator returns inside the
  // switch.
  return false;
}

std::string_view Value::KindName(Kind kind) {
  switch (kind) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kInt: return "int";
    case Kind::kDouble: return "float";
    case Kind::kString: return "string";
    case Kind::kList: return "list";
    case Kind::kMap: return "map";
    case Kind::kSafeHtml: return "safe html";
  }
  return "?";
}

}  // namespace pergola::tmpl
