#include "web/templates/template_data.hpp"

#include <string>
#include <string_view>

#include "web/request/context.hpp"

namespace pergola::web {

tmpl::Value TemplateData(const RequestData& data) {
  tmpl::Value::Map entries;
  data.ForEach([&entries](std::string_view key, std::string_view value) {
    entries.insert_or_assign(std::string(key), tmpl::Value(value));
  });
  return tmpl::Value(std::move(entries));
}

}  // namespace pergola::web
