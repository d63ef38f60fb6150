#pragma once

#include <vector>

#include "tmpl/template_set.hpp"
#include "web/request/context.hpp"

namespace pergola::web {

// The request data as the page template's root fields, so that {{.Website}} reads the entry
// "Website": each key with its text, viewed where the data holds them, so that a render copies
// none of it. Replaces what `fields` held. Called within RequestData::Read, whose lock keeps the
// views valid while the page renders.
void TemplateFields(RequestData::Entries entries, std::vector<tmpl::Field>& fields);

}  // namespace pergola::web
