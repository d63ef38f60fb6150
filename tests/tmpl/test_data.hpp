#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tmpl/template_set.hpp"

namespace pergola::tmpl {

// The data most cases render: a little of every kind of value.
inline Value TestData() {
  return Value(Value::Map{
      {"Website", "www.example.com"},
      {"Email", "contact@example.com"},
      {"Name", "<b>Ann & \"Bo\"</b>"},
      {"Empty", ""},
      {"Zero", 0},
      {"Count", 3},
      {"Pi", 3.25},
      {"Yes", true},
      {"No", false},
      {"Nil", nullptr},
      {"List", Value::List{"a", "b", "c"}},
      {"Numbers", Value::List{1, 2, 3, 4}},
      {"None", Value::List{}},
      {"Map", Value::Map{{"z", 26}, {"a", 1}, {"m", 13}}},
      {"User", Value::Map{{"Name", "Cy"}, {"Tags", Value::List{"x", "y"}}}},
      {"Safe", SafeHtml{"<em>ok</em>"}},
  });
}

// Parses `text` as "t" into a fresh set and executes it with `data`; the output, or the
// error text of the step that failed.
inline std::string Render(std::string_view text, const Value& data = TestData()) {
  TemplateSet set;
  base::Status parsed = set.Parse("t", text);
  if (!parsed.ok()) return "error: " + parsed.message();
  std::string out;
  base::Status done = set.Execute("t", data, out);
  if (!done.ok()) return "error: " + done.message();
  return out;
}

}  // namespace pergola::tmpl
