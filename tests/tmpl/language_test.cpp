/*
 * Table-driven tests of the template language itself: values and literals, variables and scope,
 * control structures, and the built-in functions. Each case is rendered with Render's default data
 * and compared exactly. Output still passes through HTML-text escaping, so the "\"" that printf %q
 * writes comes out as "&#34;". A last test builds its own TemplateSet with other delimiters.
 */
#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

namespace pergola::tmpl {
namespace {

// One case; `name` is the test-name suffix and must be unique within its table.
struct Case {
  const char* name;
  const char* text;
  const char* want;
};

// Lets gtest print a failing parameter as its case name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LanguageTest : public testing::TestWithParam<Case> {};

TEST_P(LanguageTest, RendersAsExpected) {
  EXPECT_EQ(Render(GetParam().text), GetParam().want) << GetParam().text;
}

// Missing keys and nil print as nothing. Maps print with their keys sorted ("map[a:1 m:13 z:26]").
// In a pipeline the piped value becomes the last argument: "x" | printf "%d-%s" 1 gives "1-x", and
// its len is 3.
const Case kValues[] = {
    {"PlainText", "hello", "hello"},
    {"FieldAndChain", "{{.Website}} {{.User.Name}}", "www.example.com Cy"},
    {"MissingKeyIsEmpty", "[{{.Missing}}]", "[]"},
    {"DotIsRoot", "{{with .User}}{{.Name}}/{{$.Website}}{{end}}", "Cy/www.example.com"},
    {"Numbers", "{{.Count}} {{.Pi}} {{1e3}} {{0x1F}} {{-7}} {{.5}}", "3 3.25 1000 31 -7 0.5"},
    {"BoolAndNull", "{{.Yes}} {{.No}} [{{.Nil}}] [{{nil}}]", "true false [] []"},
    {"Strings", R"({{"a\tb\u00e9\x41"}}|{{`raw\n`}})", "a\tbéA|raw\\n"},
    {"ListAndMapPrint", "{{.List}} {{.Map}}", "[a b c] map[a:1 m:13 z:26]"},
    {"Variables", "{{$x := .Count}}{{$x}}{{$x = 5}}{{$x}}", "35"},
    {"VariableScopeEndsWithBlock", "{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
    {"AssignmentReachesOuterScope", "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
    {"PipelineAppendsLastArgument", R"({{"x" | printf "%d-%s" 1}} {{"x" | printf "%d-%s" 1 | len}})", "1-x 3"},
    {"PipedIntoPrintf", R"({{.Count | printf "n=%d"}})", "n=3"},
    {"Parentheses", "{{(index .List 1)}}{{len (slice .List 1)}}{{(.User).Name}}", "b2Cy"},
    {"TrimMarkers", "a  {{- 1 -}}  b {{- /* gone */ -}} c", "a1bc"},
    {"TrimKeepsNumberSign", "{{-3}} {{ -3 }}", "-3 -3"},
    {"CommentDropped", "a{{/* x\n y */}}b", "ab"},
};
INSTANTIATE_TEST_SUITE_P(Values, LanguageTest, testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

// Empty values, nil and a zero count are false. Range visits map keys in sorted order, and for an
// integer n it counts from 0 to n-1. A variable declared inside a block disappears at its end,
// while an assignment changes the outer one.
const Case kControl[] = {
    {"IfElseChain", "{{if .No}}a{{else if .Zero}}b{{else if .Count}}c{{else}}d{{end}}", "c"},
    {"IfTruth", "{{if .Empty}}1{{end}}{{if .None}}2{{end}}{{if .Nil}}3{{end}}{{if .Map}}4{{end}}", "4"},
    {"IfDeclaration", "{{if $n := .Count}}{{$n}}{{end}}", "3"},
    {"WithElse", "{{with .Missing}}x{{else}}none{{end}}{{with .Count}}{{.}}{{end}}", "none3"},
    {"ElseWith", "{{with .Nil}}a{{else with .User}}{{.Name}}{{end}}", "Cy"},
    // "." keeps a value made on the way alive after the variable that held it is assigned again.
    {"WithOutlivesAssignment",
     "{{$s := slice .List 1}}{{with $s}}{{$s = 0}}{{range .}}{{.}}{{end}}{{end}}{{$s}}", "bc0"},
    {"RangeOutlivesAssignment",
     "{{$p := printf \"%s-%s\" .User.Name .User.Name}}{{range $i := 2}}{{with $p}}{{$p = 1}}"
     "{{.}};{{end}}{{end}}",
     "Cy-Cy;1;"},
    {"RangeList", "{{range .List}}({{.}}){{end}}", "(a)(b)(c)"},
    {"RangeIndexValue", "{{range $i, $v := .List}}{{$i}}{{$v}}{{end}}", "0a1b2c"},
    {"RangeMapSortedKeys", "{{range $k, $v := .Map}}{{$k}}={{$v}};{{end}}", "a=1;m=13;z=26;"},
    {"RangeElse", "{{range .None}}x{{else}}empty{{end}}{{range .Nil}}x{{else}}nil{{end}}", "emptynil"},
    {"RangeInt", "{{range $i := 3}}{{$i}}{{end}}", "012"},
    {"BreakAndContinue",
     "{{range .Numbers}}{{if eq . 2}}{{continue}}{{end}}{{if eq . 4}}{{break}}{{end}}{{.}}{{end}}", "13"},
    {"RangeVariableNotLeaking", "{{$v := 9}}{{range $v := .List}}{{end}}{{$v}}", "9"},
    {"DefineAndTemplate", R"({{define "x"}}[{{.}}]{{end}}{{template "x" .Count}}{{template "x"}})", "[3][]"},
    {"TemplateGetsOwnDollar", R"({{define "x"}}{{$}}{{end}}{{template "x" "in"}})", "in"},
    {"AssignedDollarOutlivesACall",
     R"({{define "x"}}{{$}}{{$ = 2}}{{$}}{{end}}{{$ = 1}}{{template "x" "in"}}{{$}})", "in21"},
    {"Block", R"({{block "b" .User}}{{.Name}}{{end}}!)", "Cy!"},
    {"RecursiveTemplate",
     R"({{define "r"}}{{len .}}{{if .}}{{template "r" (slice . 1)}}{{end}}{{end}}{{template "r" .List}})",
     "3210"},
};
INSTANTIATE_TEST_SUITE_P(Control, LanguageTest, testing::ValuesIn(kControl),
                         [](const auto& info) { return std::string(info.param.name); });

// "and" and "or" stop at the first deciding argument, so "index .List 9" after it is never
// evaluated, and they return that argument, not a bool. len counts bytes: "héllo" gives 6.
const Case kFunctions[] = {
    {"AndOrShortCircuit", "{{and 1 0 (index .List 9)}}|{{or 0 \"\" .Count (index .List 9)}}", "0|3"},
    {"AndOrLastValue", "{{and 1 2}} {{or 0 \"\"}}", "2 "},
    {"Not", "{{not .Yes}} {{not .Empty}}", "false true"},
    {"Len", "{{len .List}} {{len .Map}} {{len \"héllo\"}}", "3 3 6"},
    {"Index", "{{index .List 2}} {{index .Map \"m\"}} {{index .User \"Tags\" 1}} [{{index .Map \"q\"}}]",
     "c 13 y []"},
    {"Slice", "{{slice \"abcdef\" 1 3}} {{slice .List 2}} {{slice .List}}", "bc [c] [a b c]"},
    {"Print", "{{print 1 2 \"a\" \"b\" 3}}|{{println 1 \"a\"}}", "1 2ab3|1 a\n"},
    {"Printf", R"({{printf "%5.1f|%-3d|%03d|%x|%X|%t|%v|%s|%%|%c" 2.25 7 5 255 "hi" true .List "s" 65}})",
     "  2.2|7  |005|ff|6869|true|[a b c]|s|%|A"},
    {"PrintfQuoted", R"({{printf "%q" "a\"b"}})", "&#34;a\\&#34;b&#34;"},
    {"Comparisons",
     "{{eq 1 1}}{{eq 1 2 3 1}}{{eq 1 1.0}}{{ne \"a\" \"b\"}}{{lt 1 2}}{{le 2 2}}{{gt \"b\" \"a\"}}{{ge 1 2}}"
     "{{eq .Nil nil}}{{eq .Yes true}}",
     "truetruetruetruetruetruetruefalsetruetrue"},
    {"EscapingFunctionsGivePlainText", R"({{html "<a>"}} {{urlquery "a b/c"}} {{js "it's"}})",
     "&amp;lt;a&amp;gt; a%20b%2Fc it\\u0027s"},
};
INSTANTIATE_TEST_SUITE_P(Functions, LanguageTest, testing::ValuesIn(kFunctions),
                         [](const auto& info) { return std::string(info.param.name); });

// Also checks that trim markers and comments work with the new delimiters.
TEST(LanguageDelimiterTest, CustomDelimitersLeaveTheDefaultOnesAsText) {
  TemplateSet set("<%", "%>");
  // The trim markers remove the blanks around "x", and the comment renders as nothing, so only
  // "{{.X}}x" remains.
  ASSERT_TRUE(set.Parse("t", "{{.X}} <%- .X -%> <%/* c */%>").ok());
  std::string out;
  ASSERT_TRUE(set.Execute("t", Value(Value::Map{{"X", "x"}}), out).ok());
  EXPECT_EQ(out, "{{.X}}x");
}

}  // namespace
}  // namespace pergola::tmpl
