/*
 * Renders the development error page once with markup, quotes and an ampersand planted in every
 * field. It then checks that each value comes out escaped at its own spot: the heading, the three
 * request rows and the stack block. The fixed title, version line and closing tags stay literal.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/road/dev_error_page.hpp"

namespace pergola::web {
namespace {

using ::testing::HasSubstr;

TEST(DevErrorPageTest, EveryValueIsEscapedInItsPlace) {
  std::string page = DevErrorPageHtml({.app_name = "a<p>",
                                       .failure_text = "can't \"x\" & y",
                                       .method = "GET<",
                                       .target = "/?q=<script>",
                                       .client_address = "[::1]>",
                                       .stack = "a.cpp:1\n</pre><b>\n"});
  EXPECT_THAT(page, HasSubstr("<h2>a&lt;p&gt;:can&#39;t &#34;x&#34; &amp; y</h2>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"t\">Request Method: </td><td>GET&lt;</td>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"t\">Request URL: </td><td>/?q=&lt;script&gt;</td>"));
  EXPECT_THAT(page, HasSubstr("<td class=\"t\">RemoteAddr: </td><td>[::1]&gt;</td>"));
  // A stack holding "</pre>" is escaped, so it cannot close the block early.
  EXPECT_THAT(page, HasSubstr("<b>Stack</b>\n<pre>a.cpp:1\n&lt;/pre&gt;&lt;b&gt;\n</pre>"));
  EXPECT_THAT(page, HasSubstr("<title>Pergola application error</title>"));
  EXPECT_THAT(page, HasSubstr("<p>Pergola 0.1.0 (web framework)</p>"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
}

}  // namespace
}  // namespace pergola::web
