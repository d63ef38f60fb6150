/*
 * Builds a self-contained HTML error page for development. The page has a fixed head with inline
 * styles, then a header with the application name and failure text, then a table of the request
 * method, URL and client address. After that come the stack text and a footer naming the framework
 * and the compiler. Every value taken from DevErrorPageValues passes through AppendHtmlEscaped;
 * only the fixed labels and constants are written raw.
 */
#include "web/dev_error_page.hpp"

#include "web/error_pages.hpp"

namespace pergola::web {
namespace {

constexpr std::string_view kFramework = "Pergola";
constexpr std::string_view kVersion = "0.1.0";

constexpr std::string_view kHead = R"(<!DOCTYPE html>
<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/>
<title>Pergola application error</title>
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
)";

// Writes one table row. The label is written unescaped, and every caller here passes fixed text
// for it; the value is HTML-escaped.
void AppendRow(std::string& out, std::string_view label, std::string_view value) {
  out += "<tr>\n<td class=\"t\">";
  out += label;
  out += "</td><td>";
  AppendHtmlEscaped(value, out);
  out += "</td>\n</tr>\n";
}

}  // namespace

std::string DevErrorPageHtml(const DevErrorPageValues& values) {
  std::string page(kHead);
  page += "<div id=\"header\">\n<h2>";
  AppendHtmlEscaped(values.app_name, page);
  page += ':';
  AppendHtmlEscaped(values.failure_text, page);
  page += "</h2>\n</div>\n<div id=\"content\">\n<table>\n";
  AppendRow(page, "Request Method: ", values.method);
  AppendRow(page, "Request URL: ", values.target);
  AppendRow(page, "RemoteAddr: ", values.client_address);
  page += "</table>\n<div class=\"stack\">\n<b>Stack</b>\n<pre>";
  AppendHtmlEscaped(values.stack, page);
  page += "</pre>\n</div>\n</div>\n<div id=\"footer\">\n<p>";
  page += kFramework;
  page += ' ';
  page += kVersion;
  // __VERSION__ is a string literal predefined by GCC and Clang, joined to the neighbouring
  // literals at compile time, so the footer names the compiler that built the program.
  page +=
      " (web framework)</p>\n<p>C++20, compiler " __VERSION__ "</p>\n</div>\n</body>\n</html>\n";
  return page;
}

}  // namespace pergola::web
