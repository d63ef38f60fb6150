/*
 * Times the template engine on a page of about 1 KiB in five ways: parsing alone, parsing with a
 * first execution, repeated execution of a parsed set from a map value, execution of a prepared
 * page from fields, and a 100-item list rendered through a called template. Only the first two
 * parse inside the timed loop. The rest parse once before it and reuse the set, and the two page
 * executions also run on one to eight threads.
 */
#include <span>
#include <string>

#include <benchmark/benchmark.h>

#include "tmpl/template_set.hpp"

namespace {

using pergola::tmpl::Field;
using pergola::tmpl::TemplateSet;
using pergola::tmpl::Value;

// The index page as the application ships it: about 1 KiB with three values, two of them in URL
// attributes.
constexpr char kIndexPage[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>Welcome</title>
  <link rel="icon" href="/static/img/favicon.svg" type="image/svg+xml">
  <link rel="stylesheet" href="/static/css/site.css">
</head>
<body>
  <main class="card">
    <h1>Welcome</h1>
    <p class="lead">This page was rendered by the application's own template engine.</p>
    <dl>
      <dt>Website</dt>
      <dd><a href="https://{{.Website}}/">{{.Website}}</a></dd>
      <dt>Contact</dt>
      <dd><a href="mailto:{{.Email}}">{{.Email}}</a></dd>
      <dt>Route</dt>
      <dd><code>{{.RouterPattern}}</code></dd>
    </dl>
    <nav>
      <a href="/hello">Say hello</a>
      <a href="/getuser">Send some data</a>
    </nav>
    <!-- rendered on the server; this comment is dropped -->
  </main>
</body>
</html>
)";

// Its three keys are the names the page reads: {{.Website}}, {{.Email}} and {{.RouterPattern}}.
Value IndexData() {
  return Value(Value::Map{{"Website", "www.example.com"},
                          {"Email", "contact@example.com"},
                          {"RouterPattern", "/"}});
}

void BM_ParseIndexPage(benchmark::State& state) {
  for (auto _ : state) {
    TemplateSet set;
    benchmark::DoNotOptimize(set.Parse("index.tpl", kIndexPage));
  }
  // sizeof counts the raw string's terminating null, hence the minus one.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof kIndexPage - 1));
}
BENCHMARK(BM_ParseIndexPage);

// Parsing plus the one-time escaping that the first execution does.
void BM_ParseAndEscapeIndexPage(benchmark::State& state) {
  const Value data = IndexData();
  for (auto _ : state) {
    TemplateSet set;
    benchmark::DoNotOptimize(set.Parse("index.tpl", kIndexPage));
    std::string out;
    benchmark::DoNotOptimize(set.Execute("index.tpl", data, out));
  }
}
BENCHMARK(BM_ParseAndEscapeIndexPage);

void BM_ExecuteIndexPage(benchmark::State& state) {
  TemplateSet set;
  if (!set.Parse("index.tpl", kIndexPage).ok()) state.SkipWithError("parse failed");
  const Value data = IndexData();
  std::string out;
  for (auto _ : state) {
    // Clearing out, rather than recreating it, lets each execution append into the storage already
    // grown.
    out.clear();
    benchmark::DoNotOptimize(set.Execute("index.tpl", data, out));
  }
  // out holds the last execution's page, so its size times the iteration count is the number of
  // bytes produced.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ExecuteIndexPage)->ThreadRange(1, 8);

// The page as the application renders it: prepared once, its data given as fields read in place.
void BM_ExecutePreparedIndexPageFromFields(benchmark::State& state) {
  TemplateSet set;
  if (!set.Parse("index.tpl", kIndexPage).ok()) state.SkipWithError("parse failed");
  const TemplateSet::Prepared page = set.Prepare("index.tpl");
  const Field fields[] = {
      {"RouterPattern", "/"}, {"Website", "www.example.com"}, {"Email", "contact@example.com"}};
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(page.Execute(std::span(fields), out));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_ExecutePreparedIndexPageFromFields)->ThreadRange(1, 8);

// A loop with a called template, escaping in text, attribute and URL query contexts.
void BM_ExecuteList(benchmark::State& state) {
  TemplateSet set;
  // The first literal defines "row", which writes its item into a class attribute, a URL query and
  // text. The second ranges over the data and calls "row" with each item.
  if (!set.Parse("list", R"({{define "row"}}<li class="{{.}}"><a href="/item?id={{.}}">{{.}}</a></li>{{end}})"
                         R"(<ul>{{range .}}{{template "row" .}}{{end}}</ul>)")
           .ok()) {
    state.SkipWithError("parse failed");
  }
  Value::List items;
  // Each item, such as "item <7>", holds "<" and ">", so all three contexts have something to
  // escape.
  for (int i = 0; i < 100; ++i) items.emplace_back("item <" + std::to_string(i) + ">");
  const Value data(std::move(items));
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(set.Execute("list", data, out));
  }
}
BENCHMARK(BM_ExecuteList);

}  // namespace
