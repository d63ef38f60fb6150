#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tmpl/test_data.hpp"

namespace pergola::tmpl {
namespace {

// The first executions race to compute the escaping; all threads must see the same output.
TEST(TemplateSetConcurrencyTest, ManyThreadsExecuteOneSetAlike) {
  TemplateSet set;
  ASSERT_TRUE(
      set.Parse("page",
                R"({{define "row"}}<li><a href="/u?n={{.}}">{{.}}</a></li>{{end}})"
                R"(<h1>{{.Website}}</h1><ul>{{range .List}}{{template "row" .}}{{end}}</ul>)"
                R"(<script>var e = {{.Email}};</script>)")
          .ok());
  const Value data = TestData();
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<std::string> outputs(kThreads);
  // One flag per thread in a byte of its own: std::vector<bool> packs flags into shared words,
  // so two threads writing neighbouring flags would race.
  std::vector<char> all_same(kThreads, 1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        std::string out;
        if (!set.Execute("page", data, out).ok()) all_same[t] = 0;
        if (round == 0) outputs[t] = out;
        if (out != outputs[t]) all_same[t] = 0;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(all_same[t]) << "thread " << t;
    EXPECT_EQ(outputs[t], outputs[0]);
  }
  EXPECT_NE(outputs[0].find("<li><a href=\"/u?n=b\">b</a></li>"), std::string::npos) << outputs[0];
}

}  // namespace
}  // namespace pergola::tmpl
