/*
 * Tests how Settings are filled from a ConfigStore: the defaults, ReadSettings for ordinary keys,
 * and ReadSpecialKeys for keys with their own list formats. It also tests the ParseStaticDir,
 * ParseStaticExtensions and ParseLogOutputs helpers directly. Read parses a text as conf/app.conf
 * with no environment lookup, then runs both readers on default Settings, ordinary keys first.
 */
#include "web/config/settings.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/config/config_store.hpp"

namespace pergola::web {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// If the parse fails, the failure is recorded and default Settings are returned.
Settings Read(std::string_view text) {
  base::Result<ConfigStore> store = ConfigStore::Parse(text, "conf/app.conf", {});
  EXPECT_TRUE(store.ok()) << store.message();
  Settings settings;
  if (store.ok()) {
    ReadSettings(store.value(), settings);
    ReadSpecialKeys(store.value(), settings);
  }
  return settings;
}

TEST(ReadSettingsTest, DefaultNamesStartWithTheFrameworkName) {
  Settings settings;
  EXPECT_EQ(settings.server_name, "Pergola");
  EXPECT_EQ(settings.session_name, "pergolasessionID");
  EXPECT_EQ(settings.session_name_in_http_header, "Pergolasessionid");
  EXPECT_EQ(settings.xsrf_key, "pergolaxsrf");
}

TEST(ReadSettingsTest, AppNameAndRunModeAreReadBeforeTheRunModeChanges) {
  Settings settings = Read(R"(RunMode = dev
AppName = top
[dev]
HTTPPort = 9090
AppName = from-dev
EnableHTTP = off
[prod]
AppName = from-prod
HTTPPort = 1
)");
  // AppName is read while the run mode is still the default "prod", so it comes from [prod].
  // RunMode then becomes dev, and HTTPPort and EnableHTTP come from [dev].
  EXPECT_EQ(settings.app_name, "from-prod");
  EXPECT_EQ(settings.run_mode, "dev");
  EXPECT_TRUE(settings.IsDev());
  EXPECT_EQ(settings.http_port, 9090);
  EXPECT_FALSE(settings.enable_http);
}

TEST(ReadSettingsTest, KeysInAnyCaseBadValuesKeepDefaults) {
  Settings settings = Read(R"(httpport = 0x50
RUNMODE = DEV
enablehttp = maybe
servertimeout = 5
httpaddr =
viewspath = ""
listentcp4 = 1
maxmemory = 1024
)");
  EXPECT_EQ(settings.run_mode, "DEV");
  // Key names match in any case, but IsDev compares the value exactly, so "DEV" is not dev.
  EXPECT_FALSE(settings.IsDev());
  // "0x50" is not a decimal number and "maybe" is not a boolean word, so both keep their defaults;
  // a quoted empty viewspath also keeps "views".
  EXPECT_EQ(settings.http_port, 8080);
  EXPECT_TRUE(settings.enable_http);
  EXPECT_EQ(settings.server_timeout, 5);
  EXPECT_EQ(settings.http_addr, "");
  EXPECT_EQ(settings.views_path, "views");
  EXPECT_TRUE(settings.listen_tcp4);
  EXPECT_EQ(settings.max_memory, 1024);
}

TEST(ReadSettingsTest, DependentKeysOnlyWithTheirFeature) {
  constexpr std::string_view kKeys =
      "includedMethods = get;Post\ngzipMinLength = 100\nsessionConfig = {}\nHTTPSPort = 443\n";
  // Without their features, includedMethods, gzipMinLength and sessionConfig keep their defaults,
  // while HTTPSPort is read regardless.
  Settings off = Read(kKeys);
  EXPECT_THAT(off.included_methods, ElementsAre("GET"));
  EXPECT_EQ(off.gzip_min_length, 20);
  EXPECT_EQ(off.session_config, "");
  EXPECT_EQ(off.https_port, 443);

  Settings on = Read(std::string(kKeys) + "EnableGzip = true\nSessionOn = on\n");
  // With EnableGzip and SessionOn on, the gated keys are read, and the methods are upper-cased
  // ("get;Post" becomes GET, POST).
  EXPECT_THAT(on.included_methods, ElementsAre("GET", "POST"));
  EXPECT_EQ(on.gzip_min_length, 100);
  EXPECT_EQ(on.session_config, "{}");
}

TEST(ReadSettingsTest, SpecialKeysReplaceTheirDefaults) {
  Settings settings = Read(R"(StaticDir = public
StaticExtensionsToGzip = " , ,, "
LogOutputs = console
)");
  EXPECT_THAT(settings.static_dirs, ElementsAre(StaticDirEntry{"/public", "public"}));
  // A value of only blanks and commas gives no extension, so the defaults ".css" and ".js" stay.
  EXPECT_THAT(settings.static_extensions_to_gzip, ElementsAre(".css", ".js"));
  EXPECT_THAT(settings.log_outputs, IsEmpty());  // replaced even without a valid entry
}

TEST(ParseStaticDirTest, Entries) {
  // Entries are split at blanks and then at their first colon. The URL prefix gets a leading slash
  // and loses trailing ones, so "//" becomes "/". The folder part is kept as written. An entry
  // with no colon serves as both prefix and folder, an empty prefix (":root") drops the entry, and
  // for a repeated prefix the later entry wins.
  EXPECT_THAT(ParseStaticDir("/a/:b c:d//"),
              ElementsAre(StaticDirEntry{"/a", "b"}, StaticDirEntry{"/c", "d//"}));
  EXPECT_THAT(ParseStaticDir(":root //:x"), ElementsAre(StaticDirEntry{"/", "x"}));
  EXPECT_THAT(ParseStaticDir("x: y:a:b static/"),
              ElementsAre(StaticDirEntry{"/x", ""}, StaticDirEntry{"/y", "a:b"},
                          StaticDirEntry{"/static", "static/"}));
  EXPECT_THAT(ParseStaticDir("a:1 a:2"), ElementsAre(StaticDirEntry{"/a", "2"}));
}

TEST(ParseStaticExtensionsTest, Entries) {
  // Entries are comma-split and trimmed, a missing dot is added, and empty entries are dropped.
  EXPECT_THAT(ParseStaticExtensions("css, .js ,\ttxt,,"), ElementsAre(".css", ".js", ".txt"));
  EXPECT_THAT(ParseStaticExtensions(" , ,"), IsEmpty());
}

TEST(ParseLogOutputsTest, Entries) {
  // Entries split at ';' and then at their first comma, so the config part may hold commas. The
  // name is not trimmed (" file"), an entry with no comma is skipped, and a repeated name takes
  // the later config.
  EXPECT_THAT(ParseLogOutputs("console,{\"level\":3}; file,{\"filename\":\"a,b\"}"),
              ElementsAre(LogOutputEntry{"console", "{\"level\":3}"},
                          LogOutputEntry{" file", "{\"filename\":\"a,b\"}"}));
  EXPECT_THAT(ParseLogOutputs("a,1;skipped;a,2;b,"),
              ElementsAre(LogOutputEntry{"a", "2"}, LogOutputEntry{"b", ""}));
  EXPECT_THAT(ParseLogOutputs("console"), IsEmpty());
}

}  // namespace
}  // namespace pergola::web
