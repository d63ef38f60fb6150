#include "web/templates/template_data.hpp"

#include <string_view>

#include "web/request/context.hpp"

namespace pergola::web {

void TemplateFields(const RequestData& data, std::vector<tmpl::Field>& fields) {
  fields.clear();
  data.ForEach([&fields](std::string_view key, std::string_view value) {
    fields.push_back({key, value});
  });
}

}  // namespace pergola::web
