#pragma once

#include "tmpl/value.hpp"

namespace pergola::web {

class RequestData;

// The request data as the page template's root value: a map from each key to its text, so that
// {{.Website}} reads the entry "Website". The one copy a render makes of the data; the result
// shares nothing with `data` afterwards. Takes the data's read lock.
tmpl::Value TemplateData(const RequestData& data);

}  // namespace pergola::web
