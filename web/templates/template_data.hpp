#pragma once

#include <vector>

#include "tmpl/template_set.hpp"

namespace pergola::web {

class RequestData;

// The request data as the page template's root fields, so that {{.Website}} reads the entry
// "Website": each key with its text, viewed where the data holds them, so that a render copies
// none of it. Replaces what `fields` held. Takes the data's read lock while it reads; the views
// stay valid until the data is written again, which nothing does while its request renders the
// page (the data belongs to the request's thread).
void TemplateFields(const RequestData& data, std::vector<tmpl::Field>& fields);

}  // namespace pergola::web
