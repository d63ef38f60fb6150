#pragma once

#include <string>

namespace pergola::web {

class Controller;

// The name of the template that auto-render renders for `controller`: its template name when
// the handler set one, else the lower-cased controller name, "/", the lower-cased action, "." and
// the template extension ("getusercontroller/get.tpl").
std::string TemplateNameFor(const Controller& controller);

}  // namespace pergola::web
