/*
 * Table-driven tests of context-aware escaping. Each Case pairs template text and a string root
 * value with the exact output, and each table (HTML, URL, script, style) is instantiated into the
 * one EscapeTest body, which renders and compares. Separate TESTs use Render's default data to
 * cover typed values, branches and values placed side by side. EscapeErrorTest holds templates
 * whose context the escaper refuses, with their exact messages. The injection test crosses every
 * context with classic payloads and looks for raw dangerous fragments in the output.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

namespace pergola::tmpl {
namespace {

// One row of a table: `name` becomes the test-name suffix through the instantiation lambda, so
// gtest requires it to be unique within its table and made only of letters, digits and
// underscores.
struct Case {
  const char* name;
  const char* text;
  const char* data;  // the root value, a string
  const char* want;
};

// gtest finds this by argument-dependent lookup and uses it to print a parameter, so a failure
// names the case instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EscapeTest : public testing::TestWithParam<Case> {};

// Adds the template text to any failure message, because the case name alone does not show which
// markup placed the value.
TEST_P(EscapeTest, EscapesForTheContext) {
  EXPECT_EQ(Render(GetParam().text, Value(GetParam().data)), GetParam().want) << GetParam().text;
}

// In unquoted attribute values, blanks and "=" become numeric references ("x onmouseover=y" gives
// "x&#32;onmouseover&#61;y"). An action standing for an attribute name passes plain names but
// gives "ZunsafeZ" for event handlers and URL attributes. HTML comments are dropped from the
// output together with any action inside them.
const Case kHtml[] = {
    {"Text", "<p>{{.}}</p>", "<i>'&'</i>", "<p>&lt;i&gt;&#39;&amp;&#39;&lt;/i&gt;</p>"},
    {"Title", "<title>{{.}}</title>", "</title><b>", "<title>&lt;/title&gt;&lt;b&gt;</title>"},
    {"Textarea", "<TEXTAREA>{{.}}</textarea>", "</textarea>",
     "<TEXTAREA>&lt;/textarea&gt;</textarea>"},
    {"DoubleQuotedAttr", "<a title=\"{{.}}\">", "\" onmouseover=\"x",
     "<a title=\"&#34; onmouseover=&#34;x\">"},
    {"SingleQuotedAttr", "<a title='{{.}}'>", "' x='", "<a title='&#39; x=&#39;'>"},
    {"UnquotedAttr", "<a title={{.}}>", "x onmouseover=y", "<a title=x&#32;onmouseover&#61;y>"},
    {"UnquotedAttrAfterText", "<a title=pre{{.}} id=x>", "a b", "<a title=prea&#32;b id=x>"},
    {"AttrName", "<input {{.}}>", "checked", "<input checked>"},
    {"AttrNameScript", "<input {{.}}>", "onfocus", "<input ZunsafeZ>"},
    {"AttrNameWithValue", "<input {{.}}>", "onclick=alert(1)", "<input ZunsafeZ>"},
    {"AttrNameUrl", "<a {{.}}=\"/x\">", "href", "<a ZunsafeZ=\"/x\">"},
    {"CommentDropped", "a<!-- {{.}} -->b<!-- more -->c", "x", "abc"},
    {"DoctypeKept", "<!DOCTYPE html><p>{{.}}", "x", "<!DOCTYPE html><p>x"},
    {"LessThanBeforeSpace", "1 < {{.}}", "<", "1 < &lt;"},
};
// The test names read Html/EscapeTest.EscapesForTheContext/<name>.
INSTANTIATE_TEST_SUITE_P(Html, EscapeTest, testing::ValuesIn(kHtml),
                         [](const auto& info) { return std::string(info.param.name); });

// The scheme test ignores case and leading blanks, and it applies only where the value starts the
// URL: after the fixed prefix "/u/", "javascript:x" is kept. Valid percent escapes survive and a
// stray "%" becomes "%25" ("%zz" gives "%25zz"). After "?", reserved characters are
// percent-encoded, while in a path only "&" becomes an entity. srcset is checked candidate by
// candidate, and a bad descriptor rejects the whole value.
const Case kUrls[] = {
    {"JavascriptScheme", "<a href=\"{{.}}\">", "javascript:alert(1)", "<a href=\"ZunsafeZ\">"},
    {"SchemeCaseAndBlank", "<a href='{{.}}'>", " JavaScript:x", "<a href='ZunsafeZ'>"},
    {"DataScheme", "<img src={{.}}>", "data:text/html,x", "<img src=ZunsafeZ>"},
    {"HttpNormalized", "<a href=\"{{.}}\">", "http://x.org/a b?c=\"d\"&e",
     "<a href=\"http://x.org/a%20b?c=%22d%22&amp;e\">"},
    {"Mailto", "<a href=\"{{.}}\">", "mailto:a@b.org", "<a href=\"mailto:a@b.org\">"},
    {"ColonAfterSlashIsRelative", "<a href=\"{{.}}\">", "/a:b", "<a href=\"/a:b\">"},
    {"PathKeepsOnlyTheAmpersandToEscape", "<a href=\"/p/{{.}}\">", "a&b<c>d\"e'f",
     "<a href=\"/p/a&amp;b%3Cc%3Ed%22e%27f\">"},
    {"KeepsPercentEscapes", "<a href=\"{{.}}\">", "/a%20b%zz", "<a href=\"/a%20b%25zz\">"},
    {"QueryEncoded", "<a href=\"/s?q={{.}}\">", "a&b=c d/\"",
     "<a href=\"/s?q=a%26b%3Dc%20d%2F%22\">"},
    {"PathAfterPrefixNotFiltered", "<form action=\"/u/{{.}}\">", "javascript:x",
     "<form action=\"/u/javascript:x\">"},
    {"DataAttributeLookedThrough", "<div data-href=\"{{.}}\">", "javascript:x",
     "<div data-href=\"ZunsafeZ\">"},
    {"Srcset", "<img srcset=\"{{.}}\">", "javascript:x 1x, /a\"b.png 2x",
     "<img srcset=\"ZunsafeZ, /a%22b.png 2x\">"},
    {"SrcsetBadDescriptor", "<img srcset=\"{{.}}\">", "/a.png 1x\" onerror=x",
     "<img srcset=\"ZunsafeZ\">"},
    {"TemplateCalledInUrl", "{{define \"u\"}}{{.}}{{end}}<a href=\"{{template \"u\" .}}\">",
     "javascript:x", "<a href=\"ZunsafeZ\">"},
};
INSTANTIATE_TEST_SUITE_P(Urls, EscapeTest, testing::ValuesIn(kUrls),
                         [](const auto& info) { return std::string(info.param.name); });

const Case kScripts[] = {
    {"ScriptValue", "<script>var x = {{.}};</script>", "</script><script>a//",
     "<script>var x = \"\\u003C\\/script\\u003E\\u003Cscript\\u003Ea\\/\\/\";</script>"},
    {"ScriptDqString", "<script>var x = \"{{.}}\";</script>", "\";alert(1)//\n",
     "<script>var x = \"\\u0022;alert(1)\\/\\/\\n\";</script>"},
    {"ScriptSqString", "<script>f('{{.}}')</script>", "'\\", "<script>f('\\u0027\\\\')</script>"},
    {"ScriptLineSeparator", "<script>f('{{.}}')</script>", "a\u2028b",
     "<script>f('a\\u2028b')</script>"},
    {"ScriptRegexp", "<script>var r = /{{.}}/;</script>", ".*",
     "<script>var r = /\\.\\*/;</script>"},
    {"ScriptEmptyRegexp", "<script>var r = /{{.}}/;</script>", "",
     "<script>var r = /(?:)/;</script>"},
    {"DivisionNotRegexp", "<script>x = a / {{.}} / 2;</script>", "b",
     "<script>x = a / \"b\" / 2;</script>"},
    {"ScriptCommentElided", "<script>// {{.}}\nx = 1 /* {{.}} */</script>", "q",
     "<script>// \nx = 1 /*  */</script>"},
    {"EventHandler", "<a onclick=\"f({{.}})\">", "\");alert(1)//",
     "<a onclick=\"f(&#34;\\u0022);alert(1)\\/\\/&#34;)\">"},
    {"EventHandlerStringViaReference", "<a onclick=\"f(&quot;{{.}}&quot;)\">", "\"x",
     "<a onclick=\"f(&quot;\\u0022x&quot;)\">"},
    {"EndTagInsideString", "<script>var s = \"</script><p>{{.}}</p>", "<b>",
     "<script>var s = \"</script><p>&lt;b&gt;</p>"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, EscapeTest, testing::ValuesIn(kScripts),
                         [](const auto& info) { return std::string(info.param.name); });

// Values that could leave the declaration or run code give "ZunsafeZ". Inside CSS strings,
// characters become hex escapes with a trailing space ("\"" gives "\22 "). A quoted url() value is
// percent-encoded like a URL path.
const Case kStyles[] = {
    {"StyleAttrPlain", "<p style=\"color: {{.}}\">", "#f00", "<p style=\"color: #f00\">"},
    {"StyleAttrExpression", "<p style=\"width: {{.}}\">", "expression(alert(1))",
     "<p style=\"width: ZunsafeZ\">"},
    {"StyleBreakout", "<style>p { color: {{.}} }</style>", "red} body{background:url(x)",
     "<style>p { color: ZunsafeZ }</style>"},
    {"CssString", "<style>p { font-family: \"{{.}}\" }</style>", "\"</style>",
     "<style>p { font-family: \"\\22 \\3C \\2F style\\3E \" }</style>"},
    {"CssUrl", "<p style=\"background: url({{.}})\">", "javascript:x",
     "<p style=\"background: url(ZunsafeZ)\">"},
    {"CssQuotedUrl", "<style>p { background: url('{{.}}') }</style>", "/a b'.png",
     "<style>p { background: url('/a%20b%27.png') }</style>"},
};
INSTANTIATE_TEST_SUITE_P(Styles, EscapeTest, testing::ValuesIn(kStyles),
                         [](const auto& info) { return std::string(info.param.name); });

// .Safe reaches the output unescaped only in HTML text. In an attribute or in <title>, whose
// content is text only, it is escaped like any other string.
TEST(EscapeValueTest, SafeHtmlPassesOnlyInHtmlText) {
  EXPECT_EQ(Render("<div>{{.Safe}}</div><a title=\"{{.Safe}}\">"),
            "<div><em>ok</em></div><a title=\"&lt;em&gt;ok&lt;/em&gt;\">");
  EXPECT_EQ(Render("<title>{{.Safe}}</title>"), "<title>&lt;em&gt;ok&lt;/em&gt;</title>");
}

// Numbers, booleans and nil are written with a space on each side, while a map becomes a JSON
// object with quoted keys and values.
TEST(EscapeValueTest, ScriptValuesBecomeJavaScriptLiterals) {
  EXPECT_EQ(
      Render("<script>f({{.Count}},{{.Pi}},{{.Yes}},{{.Nil}},{{.User}});</script>"),
      "<script>f( 3 , 3.25 , true , null ,{\"Name\":\"Cy\",\"Tags\":[\"x\",\"y\"]});</script>");
}

TEST(EscapeValueTest, EscapingFollowsBranchesAndLoops) {
  // Both branches end inside the tag; the loop body ends where it starts.
  EXPECT_EQ(Render("<input {{if .Yes}}checked{{end}} value=\"{{.Name}}\">"
                   "{{range .List}}<a href=\"/{{.}}?q={{.}}\">{{end}}"),
            "<input checked value=\"&lt;b&gt;Ann &amp; &#34;Bo&#34;&lt;/b&gt;\">"
            "<a href=\"/a?q=a\"><a href=\"/b?q=b\"><a href=\"/c?q=c\">");
}

// Data of its own, since the default test data has no scheme-like strings.
TEST(EscapeValueTest, ValuesThatStartAUrlTogetherAreEachChecked) {
  const Value data(Value::Map{{"Scheme", "javascript"}, {"Rest", ":alert(1)"}, {"Yes", true}});
  // Neither value alone is a script URL; written one after the other, they would be.
  EXPECT_EQ(Render("<a href=\"{{.Scheme}}{{.Rest}}\">", data), "<a href=\"javascriptZunsafeZ\">");
  EXPECT_EQ(Render("<a href={{.Scheme}}{{.Rest}}>", data), "<a href=javascriptZunsafeZ>");
  // A path begun by text in one branch and by a value in the other: the next value is checked.
  EXPECT_EQ(Render("<a href=\"{{if .Yes}}/p/{{else}}{{.Scheme}}{{end}}{{.Rest}}\">", data),
            "<a href=\"/p/ZunsafeZ\">");
  // Text after the leading value ends the checks, as text before it does.
  EXPECT_EQ(Render("<a href=\"{{.Scheme}}/{{.Rest}}\">", data),
            "<a href=\"javascript/:alert%281%29\">");
}

// A template that the escaper must refuse, with its expected message without the "error: " prefix.
struct ErrorCase {
  const char* name;
  const char* text;
  const char* want;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class EscapeErrorTest : public testing::TestWithParam<ErrorCase> {};

// Render reports a refusal as its result text, so the comparison adds the "error: " prefix that
// every expected message leaves out.
TEST_P(EscapeErrorTest, RefusesToEscape) {
  EXPECT_EQ(Render(GetParam().text), std::string("error: ") + GetParam().want) << GetParam().text;
}

// Messages begin with the template name "t" and a line counted from 1. ErrorNamesTheLine puts the
// action on the third line and expects "t:3". Branches or a loop body that end in a context other
// than the one required are refused, and so is a template that ends outside HTML text.
const ErrorCase kErrors[] = {
    {"TagName", "<{{.Name}}>", "t:1: action inside a tag name"},
    {"EndTagName", "</{{.Name}}>", "t:1: action inside a tag name"},
    {"TagNameSplitByIf", "<scr{{if .Yes}}{{end}}ipt>", "t:1: action inside a tag name"},
    {"AttrNameSuffix", "<a on{{.Name}}=\"x\">", "t:1: action inside an attribute name"},
    {"AttrNameSplit", "<a hr{{if .Yes}}{{end}}ef=\"{{.Name}}\">",
     "t:1: attribute name split by an action"},
    {"BranchesDiffer", "{{if .Yes}}<a href=\"{{else}}<b>{{end}}",
     "t:1: the branches of if end in different contexts: {URL, in \"quotes\"} and {HTML text}"},
    {"LoopEndsElsewhere", "{{range .List}}<a title=\"{{end}}",
     "t:1: the body of range ends in another context {attribute value, in \"quotes\"} than it "
     "starts in {HTML text}"},
    {"AmbiguousUrlPart", "<a href=\"{{if .Yes}}?x={{end}}{{.Name}}\">",
     "t:1: action in a URL whose part (path or query) is ambiguous"},
    {"JsTemplateLiteral", "<script>var s = `{{.Name}}`</script>",
     "t:1: action inside a JavaScript template literal"},
    {"AmbiguousSlash", "<script>{{if .Yes}}x{{else}}({{end}}/{{.Name}}/</script>",
     "t:1: \"/\" could start a division or a regular expression"},
    {"EndsInAttribute", "<a title=\"{{.Name}}",
     "t:1: template \"t\" ends in a non-text context {attribute value, in \"quotes\"}"},
    {"UnclosedComment", "a<!-- b", "t:1: template \"t\" ends in a non-text context {HTML comment}"},
    {"ErrorNamesTheLine", "ok\n\n<a on{{.Name}}>", "t:3: action inside an attribute name"},
};
INSTANTIATE_TEST_SUITE_P(Errors, EscapeErrorTest, testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// Classic payloads in every context: none reaches the output in its dangerous raw form.
TEST(EscapeInjectionTest, ClassicPayloadsNeverReachTheOutputRaw) {
  // Every context that the tables above cover once, each with the value as the whole action.
  const std::vector<std::string> contexts = {
      "<p>{{.}}</p>", "<title>{{.}}</title>", "<a title=\"{{.}}\">", "<a title='{{.}}'>",
      "<a title={{.}}>", "<a href=\"{{.}}\">", "<a href=\"/x?q={{.}}\">",
      "<img srcset=\"{{.}}\">", "<script>var a = {{.}};</script>",
      "<script>var a = '{{.}}';</script>", "<script>var a = /{{.}}/;</script>",
      "<a onclick=\"f({{.}})\">", "<style>p{color:{{.}}}</style>", "<p style=\"font: '{{.}}'\">",
      "<p style=\"background: url({{.}})\">", "<!-- {{.}} -->"};
  // Each payload aims at a different break-out: closing a script, leaving an attribute, a script
  // URL, a CSS expression, or an HTML comment.
  const std::vector<std::string> payloads = {
      "</script><script>alert(1)</script>", "\" onmouseover=\"alert(1)", "javascript:alert(1)",
      "expression(alert(1))", "<!--<script>alert(1)//-->"};
  for (const std::string& context : contexts) {
    // "javascript:" and "expression(" are harmless as plain text, so they are looked for only in
    // contexts that take a URL or CSS.
    bool url_or_css = context.find("href") != std::string::npos ||
                      context.find("srcset") != std::string::npos ||
                      context.find("style") != std::string::npos;
    for (const std::string& payload : payloads) {
      std::string out = Render(context, Value(payload));
      // Ties each failure below to its context, payload and actual output, since the loop runs 80
      // combinations.
      SCOPED_TRACE(context + " with " + payload + " gives " + out);
      // An error here means that a context rejected a payload instead of escaping it. ASSERT ends
      // the whole test, because the searches below would pass on an error text.
      ASSERT_EQ(out.find("error:"), std::string::npos);
      EXPECT_EQ(out.find("</script><script>"), std::string::npos);
      EXPECT_EQ(out.find("\" onmouseover="), std::string::npos);
      // This also covers the "<!-- {{.}} -->" context, whose comment is dropped entirely (see
      // CommentDropped).
      EXPECT_EQ(out.find("<!--"), std::string::npos);
      if (url_or_css) {
        EXPECT_EQ(out.find("javascript:"), std::string::npos);
        EXPECT_EQ(out.find("expression("), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace pergola::tmpl
