/*
 * Checks that ReasonPhrase maps each status code the table lists to its standard reason phrase,
 * and that codes it does not know, including zero, negative and out-of-range ones, give an empty
 * phrase.
 */
#include "http/status.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace pergola::http {
namespace {

TEST(StatusTest, ReasonPhrase) {
  // The last six pairs are codes with no phrase, each expected to give an empty string rather than
  // a failure.
  const std::vector<std::pair<int, std::string_view>> cases = {
      {100, "Continue"},          {200, "OK"},
      {204, "No Content"},        {206, "Partial Content"},
      {302, "Found"},             {304, "Not Modified"},
      {400, "Bad Request"},       {403, "Forbidden"},
      {404, "Not Found"},         {405, "Method Not Allowed"},
      {412, "Precondition Failed"}, {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"}, {422, "Unprocessable Content"},
      {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"},
      {503, "Service Unavailable"}, {0, ""},
      {299, ""},                  {418, ""},
      {600, ""},                  {-1, ""},
  };
  // The status code is streamed into the failure message, so a broken row names its code.
  for (const auto& [status, phrase] : cases) EXPECT_EQ(ReasonPhrase(status), phrase) << status;
}

}  // namespace
}  // namespace pergola::http
