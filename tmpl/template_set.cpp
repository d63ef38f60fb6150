#include "tmpl/template_set.hpp"

namespace pergola::tmpl {
namespace internal {
struct Template {};
struct EscapeCache {};
}  // namespace internal

TemplateSet::TemplateSet(std::string left_delim, std::string right_delim)
    : left_delim_(left_delim.empty() ? "{{" : std::move(left_delim)),
      right_delim_(right_delim.empty() ? "}}" : std::move(right_delim)),
      functions_(std::make_shared<const FunctionMap>()),
      templates_(std::make_shared<const TemplateMap>()),
      escaped_(std::make_shared<internal::EscapeCache>()) {}

void TemplateSet::AddFunction(std::string name, Function fn) {
  auto functions = std::make_shared<FunctionMap>(*functions_);
  (*functions)[std::move(name)] = std::make_shared<const Function>(std::move(fn));
  functions_ = std::move(functions);
}

base::Status TemplateSet::Parse(std::string_view name, std::string_view) {
  return base::Status::Error(std::string(name) + ": the template engine is not built yet");
}

bool TemplateSet::Has(std::string_view name) const { return templates_->contains(name); }

base::Status TemplateSet::Execute(std::string_view name, const Value&, std::string&) const {
  return base::Status::Error("no such template \"" + std::string(name) + "\"");
}

}  // namespace pergola::tmpl
