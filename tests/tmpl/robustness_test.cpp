/*
 * Fuzzes the template parser and executor, and checks the limits on nesting. The first test makes
 * 20000 texts, each from a random seed template with one to four random erase, insert or replace
 * edits. It parses each text as "t" into a fresh TemplateSet and executes it on TestData only when
 * the parse succeeded. Every error, except one about a missing template, must then carry a
 * "t:<line>: " prefix. The second test feeds 5000 nested parentheses and a 1000-link chain of
 * template calls, and expects fixed error messages rather than a crash.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

namespace pergola::tmpl {
namespace {

// "t:<line>: <text>"
bool NamesTemplateAndLine(const std::string& message) {
  // Needs "t:", at least one digit, ": " and at least one more character. For "t:12: x" the digit
  // scan stops at i = 4, ": " follows and the size 7 exceeds 6. "t:: x" fails because i stays 2,
  // and "t:3: " fails because its size 5 is not above 5.
  if (!message.starts_with("t:")) return false;
  std::size_t i = 2;
  while (i < message.size() && message[i] >= '0' && message[i] <= '9') ++i;
  return i > 2 && message.substr(i, 2) == ": " && message.size() > i + 2;
}

// Mutations of well-formed templates: parsing and executing them either succeeds or gives an
// error that names the template and a line; none of them may crash or hang.
TEST(RobustnessTest, MutatedTemplatesFailCleanlyWithALine) {
  const std::vector<std::string> seeds = {
      R"({{define "r"}}{{len .}}{{if .}}{{template "r" (slice . 1)}}{{end}}{{end}}{{template "r" .List}})",
      R"(<a href="/x?q={{.Name}}" onclick='f({{.Count}})' style="color: {{.Empty}}">{{.User.Name}}</a>)",
      R"(<script>var a = {{.List}}, s = "{{.Name}}", r = /{{.Email}}/; // {{.}}</script>)",
      R"({{range $i, $v := .Map}}{{if eq $v 1}}{{continue}}{{else if gt $v 20}}{{break}}{{end}}{{$i}}{{end}})",
      R"(<style>p { background: url('{{.Website}}'); font: "{{.Name}}" }</style><!-- {{.X}} -->)",
      R"({{with $x := index .User "Tags"}}{{printf "%s|%5.2f" (index $x 0) 1.5 | html}}{{end}})",
      R"({{- block "b" . -}} <title>{{.Name}}</title> {{- /* c */ -}} {{end}}{{`raw`}} {{"s\n"}})",
  };
  const std::string alphabet = "{}<>\"'`/=-.$|()*!? \n:&;#abc01";
  // A fixed seed gives the same mutated texts on every run, so a printed failing text can be
  // replayed.
  std::mt19937 random(20240611);
  const Value data = TestData();
  for (int round = 0; round < 20000; ++round) {
    std::string text = seeds[random() % seeds.size()];
    // The loop stops once erasing empties the text, because random() % text.size() would then
    // divide by zero.
    for (int edits = 1 + random() % 4; edits > 0 && !text.empty(); --edits) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        // std::string::erase removes at most up to the end, so a count of 1 to 3 near the end only
        // shortens the text to that point.
        case 0: text.erase(at, 1 + random() % 3); break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        // Since at is below size, an insertion never lands after the last character, and a
        // replacement always overwrites an existing one.
        default: text[at] = alphabet[random() % alphabet.size()];
      }
    }
    TemplateSet set;
    // Execute runs only after a successful parse, so a parse error is the status checked in that
    // case.
    base::Status status = set.Parse("t", text);
    std::string out;
    if (status.ok()) status = set.Execute("t", data, out);
    // Messages with "no such template" skip the line check; the set-level form of that message has
    // no template-and-line prefix (see MissingTemplateFailsOnlyWhenReached).
    if (!status.ok() && status.message().find("no such template") == std::string::npos) {
      ASSERT_TRUE(NamesTemplateAndLine(status.message())) << text << "\n=> " << status.message();
    }
  }
}

TEST(RobustnessTest, DeepNestingIsAnErrorNotAStackOverflow) {
  std::string parens = "{{" + std::string(5000, '(') + "1" + std::string(5000, ')') + "}}";
  // Render returns the error of whichever step failed, parse or execute, so this holds for either.
  EXPECT_EQ(Render(parens), "error: t:1: actions nested too deeply");
  std::string chain;
  // Each of t0 to t999 calls the next one, and t1000 is never defined. The expected message shows
  // that the depth check fires before the missing t1000 is reached.
  for (int i = 0; i < 1000; ++i) {
    chain += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i + 1) + "\"}}{{end}}";
  }
  TemplateSet set;
  ASSERT_TRUE(set.Parse("chain", chain).ok());
  std::string out;
  EXPECT_EQ(set.Execute("t0", Value(), out).message(),
            "chain:1: templates nested deeper than 250");
}

}  // namespace
}  // namespace pergola::tmpl
