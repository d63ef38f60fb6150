/*
 * Tests how a TemplateSet holds named templates across repeated Parse calls, copies, added
 * functions and prepared handles. Each case parses one or more texts into a set and checks
 * Execute, mostly through ExecuteToText, which turns a failed status into "error: " plus its
 * message. Together the cases pin down four rules. A failed Parse or Execute leaves the set and
 * the output buffer untouched. Later non-blank definitions replace earlier ones. Escaping follows
 * the context where each template call lands, and it is redone after later parses. A Prepared
 * handle keeps working after its set is gone, with the templates the set held when it was
 * prepared.
 */
#include <optional>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

namespace pergola::tmpl {
namespace {

// Putting the "error: " prefix on failures lets one string comparison check either outcome.
std::string ExecuteToText(const TemplateSet& set, std::string_view name, const Value& data = TestData()) {
  std::string out;
  base::Status status = set.Execute(name, data, out);
  return status.ok() ? out : "error: " + status.message();
}

TEST(TemplateSetTest, FailedParseLeavesTheSetUnchanged) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("page", R"({{define "part"}}old{{end}}{{template "part"}})").ok());
  EXPECT_EQ(ExecuteToText(set, "page"), "old");
  // This text would also redefine "part". The checks below show that when any part of a text
  // fails, neither its definitions nor its own name are kept.
  base::Status failed = set.Parse("other", R"({{define "part"}}new{{end}}{{if}})");
  EXPECT_EQ(failed.message(), "other:1: missing value for if");
  EXPECT_FALSE(set.Has("other"));
  EXPECT_EQ(ExecuteToText(set, "page"), "old");
}

TEST(TemplateSetTest, LaterDefinitionsReplaceButBlankOnesDoNot) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("page", R"(({{template "part"}}))").ok());
  ASSERT_TRUE(set.Parse("a.tpl", R"({{define "part"}}a{{end}})").ok());
  ASSERT_TRUE(set.Parse("b.tpl", R"({{define "part"}}b{{end}})").ok());
  // This body holds only whitespace and a comment, so it counts as blank and leaves b.tpl's "part"
  // in place.
  ASSERT_TRUE(set.Parse("c.tpl", "{{define \"part\"}} \n {{/* nothing */}}{{end}}").ok());
  EXPECT_EQ(ExecuteToText(set, "page"), "(b)");
  EXPECT_TRUE(set.Has("a.tpl"));  // a file of definitions alone is a blank template itself
  EXPECT_EQ(ExecuteToText(set, "a.tpl"), "");
}

TEST(TemplateSetTest, CopiesAreIndependent) {
  TemplateSet base;
  // Parsing does not need the called template to exist; the missing one is reported only at
  // execution, with the caller's name and line.
  ASSERT_TRUE(base.Parse("index.tpl", R"({{template "header.tpl" .}}!)").ok());
  EXPECT_EQ(ExecuteToText(base, "index.tpl"), "error: index.tpl:1: no such template \"header.tpl\"");
  // The copy gets its own templates: parsing into it adds nothing to base, as the two checks after
  // it show.
  TemplateSet copy = base;
  ASSERT_TRUE(copy.Parse("header.tpl", "<h1>{{.Website}}</h1>").ok());
  EXPECT_EQ(ExecuteToText(copy, "index.tpl"), "<h1>www.example.com</h1>!");
  EXPECT_FALSE(base.Has("header.tpl"));
  EXPECT_EQ(ExecuteToText(base, "index.tpl"), "error: index.tpl:1: no such template \"header.tpl\"");
}

TEST(TemplateSetTest, MissingTemplateFailsOnlyWhenReached) {
  TemplateSet set;
  // .No is false, so the call to "absent" is never evaluated and the page renders "ab".
  ASSERT_TRUE(set.Parse("page", R"(a{{if .No}}{{template "absent"}}{{end}}b)").ok());
  EXPECT_EQ(ExecuteToText(set, "page"), "ab");
  // An unknown top-level name fails with no template-and-line prefix, unlike a failed call from
  // inside a template.
  EXPECT_EQ(ExecuteToText(set, "nothing"), "error: no such template \"nothing\"");
}

TEST(TemplateSetTest, FailedExecutionLeavesTheBufferAsItWas) {
  TemplateSet set;
  // List has three elements, so index 5 fails after "written " was already produced. out still
  // reads "kept", and a later success appends to it ("kept3"), so output reaches the buffer only
  // when execution succeeds.
  ASSERT_TRUE(set.Parse("page", "written {{index .List 5}}").ok());
  std::string out = "kept";
  EXPECT_FALSE(set.Execute("page", TestData(), out).ok());
  EXPECT_EQ(out, "kept");
  ASSERT_TRUE(set.Parse("fine", "{{.Count}}").ok());
  EXPECT_TRUE(set.Execute("fine", TestData(), out).ok());
  EXPECT_EQ(out, "kept3");
}

TEST(TemplateSetTest, AddedFunctionsAreCalledWithTheirArguments) {
  TemplateSet set;
  // The function receives the evaluated arguments as a span. A piped value comes last, so
  // `.Website | join "w:"` sees "w:" and then the website.
  set.AddFunction("join", [](std::span<const Value> args) -> base::Result<Value> {
    std::string out;
    for (const Value& arg : args) {
      if (arg.kind() != Value::Kind::kString) return base::Status::Error("join wants strings");
      out += arg.AsString();
    }
    return Value(out);
  });
  // Registering "len" overrides the built-in of that name, as the -1 in the expected output shows.
  set.AddFunction("len", [](std::span<const Value>) -> base::Result<Value> { return Value(-1); });
  ASSERT_TRUE(set.Parse("page", R"({{join "<" .Email}} {{.Website | join "w:"}} {{len .List}})").ok());
  // The function's result is escaped for HTML text like any other value, so "<" comes out as
  // "&lt;".
  EXPECT_EQ(ExecuteToText(set, "page"), "&lt;contact@example.com w:www.example.com -1");
  ASSERT_TRUE(set.Parse("bad", "\n{{join 1}}").ok());
  EXPECT_EQ(ExecuteToText(set, "bad"), "error: bad:2: calling join: join wants strings");
}

TEST(TemplateSetTest, TemplateCalledFromSeveralContextsIsEscapedForEach) {
  TemplateSet set;
  // "v" prints its argument unchanged. Calling it in HTML text, in a script and in a URL attribute
  // gives three different escapings of the same .Name.
  ASSERT_TRUE(set.Parse("page", R"({{define "v"}}{{.}}{{end}})"
                                R"(<p>{{template "v" .Name}}</p>)"
                                R"(<script>x={{template "v" .Name}}</script>)"
                                R"(<a href="?q={{template "v" .Name}}">)")
                  .ok());
  EXPECT_EQ(ExecuteToText(set, "page"),
            "<p>&lt;b&gt;Ann &amp; &#34;Bo&#34;&lt;/b&gt;</p>"
            "<script>x=\"\\u003Cb\\u003EAnn \\u0026 \\u0022Bo\\u0022\\u003C\\/b\\u003E\"</script>"
            "<a href=\"?q=%3Cb%3EAnn%20%26%20%22Bo%22%3C%2Fb%3E\">");
}

TEST(TemplateSetTest, ParsingAfterExecutionEscapesAgain) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("page", R"(<a href="{{template "u" .}}">)").ok());
  ASSERT_TRUE(set.Parse("u", "{{.}}").ok());
  // A value that starts with a javascript: scheme, in the URL attribute, is replaced by the
  // placeholder shown.
  EXPECT_EQ(ExecuteToText(set, "page", Value("javascript:x")), "<a href=\"ZunsafeZ\">");
  // Re-parsing "u" after an execution makes the set escape again. The attribute now starts with
  // "/fixed/", so the same value passes as part of a path.
  ASSERT_TRUE(set.Parse("u", "/fixed/{{.}}").ok());
  EXPECT_EQ(ExecuteToText(set, "page", Value("javascript:x")), "<a href=\"/fixed/javascript:x\">");
}

TEST(TemplateSetTest, APreparedTemplateKeepsWhatTheSetHeldWhenPrepared) {
  std::optional<TemplateSet::Prepared> page;
  std::optional<TemplateSet::Prepared> missing;
  {
    TemplateSet set;
    ASSERT_TRUE(
        set.Parse("page", R"({{define "part"}}<i>{{.}}</i>{{end}}{{template "part" .Name}})").ok());
    // Prepare takes "page" with "part" as they are now. Preparing an absent name succeeds here and
    // fails only when the handle is executed.
    page = set.Prepare("page");
    missing = set.Prepare("absent");
    // Parsing a text named "part" replaces the definition inside the set, but the Prepared page
    // keeps the old one.
    ASSERT_TRUE(set.Parse("part", "changed").ok());
    EXPECT_EQ(ExecuteToText(set, "page"), "changed");
  }
  std::string out;
  // The set was destroyed at the end of the block, yet the Prepared handle still executes.
  ASSERT_TRUE(page->Execute(TestData(), out).ok());
  EXPECT_EQ(out, "<i>&lt;b&gt;Ann &amp; &#34;Bo&#34;&lt;/b&gt;</i>");
  EXPECT_EQ(missing->Execute(TestData(), out).message(), "no such template \"absent\"");
}

// Fields stand for the map of their keys and texts: every use of the root, whole or by key,
// gives what that map gives.
TEST(TemplateSetTest, RootFieldsActAsTheirMap) {
  // "A" appears twice and the map holds the later "<a>", so the last duplicate is the one that
  // counts; the field order also differs from the map's.
  const Field fields[] = {{"B", "b&b"}, {"A", "first"}, {"Empty", ""}, {"A", "<a>"}};
  const Value map(Value::Map{{"A", "<a>"}, {"B", "b&b"}, {"Empty", ""}});
  const char* const cases[] = {
      R"(<a href="/{{.A}}?q={{.B}}" title="{{.A}}">{{.A}}</a><script>x = {{.B}}</script>)",
      "{{.}} {{len .}} {{index . \"B\"}} {{.A | len}} {{printf \"%s-%s\" .A .B}}",
      "{{range $k, $v := .}}{{$k}}={{$v}};{{end}}",
      "{{if .Empty}}y{{else}}n{{end}}{{if .A}}y{{end}}{{and .A .Empty}}|{{or .Empty .B}}",
      "{{with .B}}{{.}}{{end}}{{with .Empty}}x{{else}}none{{end}}",
      "{{$x := .A}}{{$x}}{{$.B}}{{with .B}}{{$.A}}{{end}}{{$ = .Empty}}[{{$}}]",
      R"({{define "p"}}{{.B}}{{$.A}}{{end}}{{template "p" .}}{{template "p" $}})",
      "{{.Missing}}",
      "{{.Missing.Deeper}}",
      "{{.A.Deeper}}",
  };
  // Both root forms render into buffers that start as "kept", so equal buffers also show equal
  // behaviour on failure.
  for (const char* text : cases) {
    TemplateSet set;
    ASSERT_TRUE(set.Parse("t", text).ok()) << text;
    std::string from_fields = "kept";
    std::string from_map = "kept";
    base::Status fields_status = set.Execute("t", std::span(fields), from_fields);
    base::Status map_status = set.Execute("t", map, from_map);
    EXPECT_EQ(fields_status.message(), map_status.message()) << text;
    EXPECT_EQ(from_fields, from_map) << text;
  }
}

}  // namespace
}  // namespace pergola::tmpl
