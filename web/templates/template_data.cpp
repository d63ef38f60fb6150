/*
 * Turns the request data into the template's root fields, each one viewing its key and text in
 * place.
 */
#include "web/templates/template_data.hpp"

namespace pergola::web {

void TemplateFields(RequestData::Entries entries, std::vector<tmpl::Field>& fields) {
  // Cleared first, so a reused buffer keeps its capacity but none of its old fields.
  fields.clear();
  for (const auto& [key, value] : entries) fields.push_back({key, value});
}

}  // namespace pergola::web
