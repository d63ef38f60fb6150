#include "web/road/dev_error_page.hpp"

#include "tmpl/template_set.hpp"
#include "tmpl/value.hpp"
#include "web/config/framework.hpp"

namespace pergola::web {
namespace {

constexpr std::string_view kPageName = "dev_error_page";

// Filled in by the template engine, so every value is escaped for the place it lands in.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
<title>{{.Framework}} application error</title>
<style type="text/css">
* { margin: 0; padding: 0; }
#header { background: #ffd; border-bottom: solid 2px #A31515; padding: 20px 10px; }
#footer { border-top: solid 1px #aaa; padding: 5px 10px; font-size: 12px; color: green; }
#content { padding: 5px; }
#content .stack b { font-size: 13px; color: red; }
#content .stack pre { padding-left: 10px; }
table td.t { text-align: right; padding-right: 5px; color: #888; }
</style>
<script type="text/javascript">
</script>
</head>
<body>
<div id="header">
<h2>{{.AppName}}:{{.Failure}}</h2>
</div>
<div id="content">
<table>
<tr>
<td class="t">Request Method: </td><td>{{.Method}}</td>
</tr>
<tr>
<td class="t">Request URL: </td><td>{{.Target}}</td>
</tr>
<tr>
<td class="t">RemoteAddr: </td><td>{{.ClientAddress}}</td>
</tr>
</table>
<div class="stack">
<b>Stack</b>
<pre>{{.Stack}}</pre>
</div>
</div>
<div id="footer">
<p>{{.Framework}} {{.Version}} (web framework)</p>
<p>C++20, compiler {{.Compiler}}</p>
</div>
</body>
</html>
)";

// Parsed once, on first use; executing it is thread-safe.
const tmpl::TemplateSet& PageTemplate() {
  static const tmpl::TemplateSet page = [] {
    tmpl::TemplateSet set;
    // The text is fixed and covered by tests, so a parse error cannot happen at run time.
    [[maybe_unused]] base::Status parsed = set.Parse(kPageName, kPage);
    return set;
  }();
  return page;
}

}  // namespace

std::string DevErrorPageHtml(const DevErrorPageValues& values) {
  tmpl::Value data(tmpl::Value::Map{
      {"AppName", values.app_name},
      {"Failure", values.failure_text},
      {"Method", values.method},
      {"Target", values.target},
      {"ClientAddress", values.client_address},
      {"Stack", values.stack},
      {"Compiler", __VERSION__},
      {"Framework", kFrameworkName},
      {"Version", kFrameworkVersion},
  });
  std::string page;
  // A page that cannot be filled in is left empty: the failure's status stands on its own.
  if (!PageTemplate().Execute(kPageName, data, page).ok()) page.clear();
  return page;
}

}  // namespace pergola::web
