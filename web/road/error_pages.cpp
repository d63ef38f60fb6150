/*
 * Builds the framework's default HTML error pages and tracks which default codes are installed.
 * ErrorPageHtml joins fixed head and style fragments, the escaped reason phrase twice, the code's
 * message fragment and a footer. InstallDefaultErrorHandlers sets every flag at once.
 * IsInstalledErrorCode maps a code string to its position in kDefaultErrorCodes. PickErrorHandler
 * builds on that, falling back through "503" and "500".
 */
#include "web/road/error_pages.hpp"

#include <algorithm>

#include "http/status.hpp"
#include "tmpl/escape_html.hpp"
#include "web/config/framework.hpp"

namespace pergola::web {
namespace {

// One table entry: a status code and the HTML fragment shown below the page heading.
struct ErrorMessage {
  int code;
  std::string_view html;  // inserted into the page as it is
};

// Looked up by exact code. Any other code gets a page with its reason phrase but no message
// fragment.
constexpr ErrorMessage kMessages[] = {
    {401,
     "<br>The page you have requested can't be authorized.<br>Perhaps you are here because:"
     "<br><br><ul><br>The credentials you supplied are incorrect<br>There are errors in the "
     "website address</ul>"},
    {402,
     "<br>The page you have requested requires a payment.<br>Perhaps you are here because:"
     "<br><br><ul><br>The page is open to paying members only<br>Your subscription has "
     "ended</ul>"},
    {403,
     "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br>"
     "<ul><br>Your address may be blocked<br>The site may be disabled<br>You need to log "
     "in</ul>"},
    {404,
     "<br>The page you have requested has flown the coop.<br>Perhaps you are here because:"
     "<br><br><ul><br>The page has moved<br>The page no longer exists<br>You were looking for "
     "your puppy and got lost<br>You like 404 pages</ul>"},
    {405,
     "<br>The method you have requested Not Allowed.<br>Perhaps you are here because:<br><br>"
     "<ul><br>The method specified in the Request-Line is not allowed for the resource "
     "identified by the Request-URI<br>The response MUST include an Allow header containing a "
     "list of valid methods for the requested resource.</ul>"},
    {417,
     "<br>The expectation of your request could not be met.<br>Perhaps you are here because:"
     "<br><br><ul><br>The Expect header names something this server cannot do<br>A server on "
     "the way could not meet it</ul>"},
    {422,
     "<br>The server understood your request but could not process it.<br>Perhaps you are here "
     "because:<br><br><ul><br>The data you sent is well formed but not valid<br>A security "
     "check of the form failed</ul>"},
    {500,
     "<br>The page you have requested is down right now.<br>Perhaps you are here because:"
     "<br><br><ul><br>The server ran into a problem while answering<br>Please try again "
     "later</ul>"},
    {501,
     "<br>The page you have requested is not implemented.<br>Perhaps you are here because:"
     "<br><br><ul><br>The server does not support what the request needs<br>The request "
     "method is not known to the server</ul>"},
    {502,
     "<br>The page you have requested is down right now.<br>Perhaps you are here because:"
     "<br><br><ul><br>The server acting as a gateway got an invalid answer<br>Please try again "
     "later</ul>"},
    {503,
     "<br>The page you have requested is unavailable.<br>Perhaps you are here because:<br><br>"
     "<ul><br>The server is overloaded or down for maintenance<br>Please try again "
     "later</ul>"},
    {504,
     "<br>The page you have requested is unavailable.<br>Perhaps you are here because:<br><br>"
     "<ul><br>The server acting as a gateway got no answer in time<br>Please try again "
     "later</ul>"},
};

// Ends inside the open <title> element, so the escaped title goes right after it.
constexpr std::string_view kHead =
    "\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n<title>";

// Opens by closing the title and ends inside <h1>, so the caller writes the title again as the
// heading right after it.
constexpr std::string_view kStyle =
    "</title>\n<style type=\"text/css\">\n"
    "* { margin: 0; padding: 0; }\n"
    "body { background-color: #EFEFEF; font-size: .9em;"
    " font-family: \"Lucida Sans Unicode\", \"Lucida Grande\", sans-serif; }\n"
    "#wrapper { width: 600px; margin: 40px auto 0; text-align: center;"
    " box-shadow: 5px 5px 10px rgba(0, 0, 0, 0.3); }\n"
    "#container { width: 600px; padding-bottom: 15px; background-color: #FFFFFF; }\n"
    ".navtop { height: 40px; padding: 13px; background-color: #24B2EB; }\n"
    "#wrapper h1 { color: #FFF; text-align: center; margin-bottom: 20px; }\n"
    "#wrapper a { display: block; font-size: .9em; padding-top: 20px; color: #FFF;"
    " text-decoration: none; text-align: center; }\n"
    "#wrapper a.button { color: #FFF; font-weight: bold; padding: 15px 20px;"
    " text-shadow: 1px 1px 0 #00A5FF; border: 1px solid #24B2EB; background-color: #24B2EB;"
    " border-radius: 100px; margin: 0 200px; clear: both; }\n"
    "#wrapper a.button:hover { text-decoration: none; background-color: #24B2EB; }\n"
    "</style>\n</head>\n<body>\n<div id=\"wrapper\">\n<div id=\"container\">\n"
    "<div class=\"navtop\">\n<h1>";

std::string_view MessageOf(int code) {
  for (const ErrorMessage& message : kMessages) {
    if (message.code == code) return message.html;
  }
  // An empty view makes the page's message part empty.
  return {};
}

// Written by the start hook before serving, read-only afterwards.
std::array<bool, kDefaultErrorCodes.size()>& InstalledCodes() {
  // A function-local static, zero-initialised on first call, so every code counts as not installed
  // until InstallDefaultErrorHandlers runs. Each flag's index is its code's position in
  // kDefaultErrorCodes.
  static std::array<bool, kDefaultErrorCodes.size()> installed{};
  return installed;
}

}  // namespace

void InstallDefaultErrorHandlers() {
  // Marks every default code at once; nothing here installs only some of them.
  InstalledCodes().fill(true);
}

bool IsInstalledErrorCode(std::string_view code) {
  // Exact string match: "404" can match, but " 404" or "0404" never does. A code absent from
  // kDefaultErrorCodes is never installed.
  const auto* found = std::find(kDefaultErrorCodes.begin(), kDefaultErrorCodes.end(), code);
  return found != kDefaultErrorCodes.end() &&
         InstalledCodes()[static_cast<std::size_t>(found - kDefaultErrorCodes.begin())];
}

std::optional<int> PickErrorHandler(std::string_view code) {
  // Tries the requested code, then "503", then "500". An uninstalled "418" thus falls to "503"
  // when that is installed. Before installation every candidate fails, and the result is
  // std::nullopt.
  for (std::string_view candidate : {code, std::string_view("503"), std::string_view("500")}) {
    // An installed code is always three digits.
    if (IsInstalledErrorCode(candidate)) {
      // Example: "404" gives 4*100 + 0*10 + 4 = 404.
      return (candidate[0] - '0') * 100 + (candidate[1] - '0') * 10 + (candidate[2] - '0');
    }
  }
  return std::nullopt;
}

std::string ErrorPageHtml(int code) {
  std::string_view title = http::ReasonPhrase(code);
  std::string page;
  // Only a capacity hint; a longer page still grows as needed.
  page.reserve(2048);
  page.append(kHead);
  // The reason phrase is escaped here for <title> and again below for <h1>.
  tmpl::EscapeHtml(title, page);
  page.append(kStyle);
  tmpl::EscapeHtml(title, page);
  page.append("</h1>\n</div>\n<div id=\"content\">\n");
  // The table's HTML is inserted unescaped, as fixed markup.
  page.append(MessageOf(code));
  page.append(
      "\n<a href=\"/\" title=\"Home\" class=\"button\">Go Home</a><br />\n\n<br>Powered by ");
  tmpl::EscapeHtml(kFrameworkName, page);
  page += ' ';
  tmpl::EscapeHtml(kFrameworkVersion, page);
  page.append("\n</div>\n</div>\n</div>\n</body>\n</html>\n");
  return page;
}

}  // namespace pergola::web
