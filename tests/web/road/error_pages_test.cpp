/*
 * Checks the generated HTML error pages and the selection of error handlers by code string.
 * ErrorPageHtml(code) is probed for a fixed head, title, heading, message, home link and version
 * line, and for content that sniffs as UTF-8 HTML. The default code list must each map to a
 * non-empty reason phrase used as the heading. InstallDefaultErrorHandlers must run before
 * IsInstalledErrorCode and PickErrorHandler are queried.
 */
#include "web/road/error_pages.hpp"

#include <string>

#include <gtest/gtest.h>

#include "http/sniff.hpp"
#include "http/status.hpp"

namespace pergola::web {
namespace {

TEST(ErrorPagesTest, PageHoldsTitleMessageHomeLinkAndVersion) {
  struct Case {
    int code;
    const char* title;
    const char* message;
  };
  // Each message is matched as one exact substring, <br> tags included, so any change to the
  // wording fails the test.
  const Case cases[] = {
      {404, "Not Found",
       "<br>The page you have requested has flown the coop.<br>Perhaps you are here because:"
       "<br><br><ul><br>The page has moved<br>The page no longer exists<br>You were looking for "
       "your puppy and got lost<br>You like 404 pages</ul>"},
      {405, "Method Not Allowed",
       "<br>The method you have requested Not Allowed.<br>Perhaps you are here because:<br><br>"
       "<ul><br>The method specified in the Request-Line is not allowed for the resource "
       "identified by the Request-URI<br>The response MUST include an Allow header containing a "
       "list of valid methods for the requested resource.</ul>"},
      {403, "Forbidden",
       "<br>The page you have requested is forbidden.<br>Perhaps you are here because:<br><br>"
       "<ul><br>Your address may be blocked<br>The site may be disabled<br>You need to log "
       "in</ul>"},
  };
  for (const Case& c : cases) {
    std::string page = ErrorPageHtml(c.code);
    // rfind with position 0 works as a starts-with test: the page must begin with a newline
    // followed by the doctype and html tag.
    EXPECT_EQ(page.rfind("\n<!DOCTYPE html>\n<html lang=\"en\">", 0), 0u) << c.code;
    EXPECT_NE(page.find(std::string("<title>") + c.title + "</title>"), std::string::npos);
    EXPECT_NE(page.find(std::string("<h1>") + c.title + "</h1>"), std::string::npos);
    EXPECT_NE(page.find(c.message), std::string::npos) << c.code;
    EXPECT_NE(page.find("<a href=\"/\" title=\"Home\" class=\"button\">Go Home</a><br />"),
              std::string::npos);
    EXPECT_NE(page.find("Pergola 0.1.0"), std::string::npos);
    // The page must be recognised as HTML by content sniffing alone, without a declared type.
    EXPECT_EQ(http::SniffContentType(page), "text/html; charset=utf-8");
  }
}

TEST(ErrorPagesTest, EveryDefaultCodeHasItsReasonPhraseAndAMessage) {
  // The default codes are strings; stoi turns each into the status used for both the page and the
  // reason phrase.
  for (std::string_view code : kDefaultErrorCodes) {
    int status = std::stoi(std::string(code));
    std::string page = ErrorPageHtml(status);
    std::string title(http::ReasonPhrase(status));
    // ASSERT stops the test here, since an empty title would make the heading check meaningless.
    ASSERT_FALSE(title.empty()) << code;
    EXPECT_NE(page.find("<h1>" + title + "</h1>"), std::string::npos) << code;
    EXPECT_NE(page.find("<br>Perhaps you are here because:<br><br><ul><br>"), std::string::npos)
        << code;
  }
}

TEST(ErrorPagesTest, PicksTheCodeElse503Else500) {
  InstallDefaultErrorHandlers();
  EXPECT_TRUE(IsInstalledErrorCode("404"));
  EXPECT_TRUE(IsInstalledErrorCode("504"));
  // Leading zeros or spaces, an unknown code, an empty string, a non-numeric string and a success
  // code are all not installed, and each falls back to handler 503.
  for (const char* code : {"0404", " 404", "418", "", "abc", "200"}) {
    EXPECT_FALSE(IsInstalledErrorCode(code)) << code;
    EXPECT_EQ(PickErrorHandler(code), 503) << code;
  }
  // Codes that are known, such as 403 and 422, pick themselves.
  EXPECT_EQ(PickErrorHandler("403"), 403);
  EXPECT_EQ(PickErrorHandler("422"), 422);
}

}  // namespace
}  // namespace pergola::web
