/*
 * Fills a Settings record from a ConfigStore. Two tables map keys to member pointers, and ReadKeys
 * picks the store's text, boolean or integer lookup by the member's type, with the member's
 * current value as the fallback. ReadSettings reads "AppName" and "RunMode", switches the store to
 * that run mode, then reads both tables and the keys that depend on them, in an order the
 * dependencies need. ReadSpecialKeys and the Parse functions turn the three structured keys into
 * lists, and Upsert keeps one entry per key.
 */
#include "web/config/settings.hpp"

#include <algorithm>
#include <span>
#include <type_traits>
#include <variant>

#include "base/ascii.hpp"
#include "web/config/config_store.hpp"

namespace pergola::web {
namespace {

// A setting read by its key into a member of the record; the member's type picks the rule.
struct SettingKey {
  std::string_view key;
  // The member pointer's type selects the lookup that ReadKeys uses.
  std::variant<std::string Settings::*, bool Settings::*, std::int64_t Settings::*> member;
};

// The settings that change what users, clients or files meet, after "AppName" and "RunMode".
constexpr SettingKey kServingKeys[] = {
    {"RouterCaseSensitive", &Settings::router_case_sensitive},
    {"ServerName", &Settings::server_name},
    {"RecoverPanic", &Settings::recover_panic},
    {"CopyRequestBody", &Settings::copy_request_body},
    {"EnableGzip", &Settings::enable_gzip},
    {"MaxMemory", &Settings::max_memory},
    {"EnableErrorsShow", &Settings::enable_errors_show},
    {"EnableErrorsRender", &Settings::enable_errors_render},
    {"ServerTimeOut", &Settings::server_timeout},
    {"ListenTCP4", &Settings::listen_tcp4},
    {"EnableHTTP", &Settings::enable_http},
    {"HTTPAddr", &Settings::http_addr},
    {"HTTPPort", &Settings::http_port},
    {"AutoRender", &Settings::auto_render},
    {"DirectoryIndex", &Settings::directory_index},
    {"TemplateLeft", &Settings::template_left},
    {"TemplateRight", &Settings::template_right},
    {"ViewsPath", &Settings::views_path},
    {"AccessLogs", &Settings::access_logs},
    {"EnableStaticLogs", &Settings::enable_static_logs},
    {"AccessLogsFormat", &Settings::access_logs_format},
    {"FileLineNum", &Settings::file_line_num},
};

// The features that stay off unless set: sessions, HTTPS, administration, FastCGI, graceful
// restart, forgery tokens.
constexpr SettingKey kOffFeatureKeys[] = {
    {"SessionOn", &Settings::session_on},
    {"SessionProvider", &Settings::session_provider},
    {"SessionName", &Settings::session_name},
    {"SessionGCMaxLifetime", &Settings::session_gc_max_lifetime},
    {"SessionProviderConfig", &Settings::session_provider_config},
    {"SessionCookieLifeTime", &Settings::session_cookie_lifetime},
    {"SessionAutoSetCookie", &Settings::session_auto_set_cookie},
    {"SessionDomain", &Settings::session_domain},
    {"SessionDisableHTTPOnly", &Settings::session_disable_http_only},
    {"SessionEnableSidInHTTPHeader", &Settings::session_enable_sid_in_http_header},
    {"SessionNameInHTTPHeader", &Settings::session_name_in_http_header},
    {"SessionEnableSidInURLQuery", &Settings::session_enable_sid_in_url_query},
    {"EnableHTTPS", &Settings::enable_https},
    {"EnableMutualHTTPS", &Settings::enable_mutual_https},
    {"HTTPSAddr", &Settings::https_addr},
    {"HTTPSPort", &Settings::https_port},
    {"HTTPSCertFile", &Settings::https_cert_file},
    {"HTTPSKeyFile", &Settings::https_key_file},
    {"TrustCaFile", &Settings::trust_ca_file},
    {"AutoTLS", &Settings::auto_tls},
    {"TLSCacheDir", &Settings::tls_cache_dir},
    {"EnableAdmin", &Settings::enable_admin},
    {"AdminAddr", &Settings::admin_addr},
    {"AdminPort", &Settings::admin_port},
    {"EnableFcgi", &Settings::enable_fcgi},
    {"EnableStdIo", &Settings::enable_std_io},
    {"Graceful", &Settings::graceful},
    {"EnableXSRF", &Settings::enable_xsrf},
    {"XSRFKey", &Settings::xsrf_key},
    {"XSRFExpire", &Settings::xsrf_expire},
};

// Reads each key in the store's run mode at that moment; the defaults are the values already in
// the record, so a key that is missing or does not parse leaves them.
void ReadKeys(const ConfigStore& store, std::span<const SettingKey> keys, Settings& settings) {
  for (const SettingKey& setting : keys) {
    std::visit(
        [&](auto member) {
          // `member` is a pointer to member, so this refers to the record's own field and its
          // current value.
          auto& value = settings.*member;
          using Value = std::remove_reference_t<decltype(value)>;
          if constexpr (std::is_same_v<Value, std::string>) {
            // Text keeps the current value when the key is missing or empty.
            value = store.Text(setting.key, value);
          } else if constexpr (std::is_same_v<Value, bool>) {
            value = store.Bool(setting.key, value);
          } else {
            value = store.Int(setting.key, value);
          }
        },
        setting.member);
  }
}

// Keys that are read only when the feature they belong to is on.
void ReadDependentKeys(const ConfigStore& store, Settings& s) {
  // Reads the flags the table reads have just set, so this must run after both ReadKeys calls.
  if (s.enable_gzip) {
    s.gzip_min_length = store.Int("gzipMinLength", s.gzip_min_length);
    s.gzip_compress_level = store.Int("gzipCompressLevel", s.gzip_compress_level);
    s.included_methods = store.List("includedMethods", s.included_methods);
    // "get;post" becomes "GET" and "POST".
    for (std::string& method : s.included_methods) method = base::ToUpper(method);
  }
  if (s.session_on) s.session_config = store.Text("sessionConfig", s.session_config);
}

// "//img/" becomes "img", and "/" becomes "".
std::string_view StripSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Adds `entry`, or replaces the entry of the same key in place.
template <class Entry, class Key>
void Upsert(std::vector<Entry>& entries, Entry entry, Key key) {
  // A linear search compares the member named by `key`. A replacement keeps the first entry's
  // position: adding ("/a","x") then ("/b","y") then ("/a","z") gives ("/a","z"), ("/b","y").
  auto same = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.*key == entry.*key; });
  if (same != entries.end()) {
    *same = std::move(entry);
  } else {
    entries.push_back(std::move(entry));
  }
}

}  // namespace

void ReadSettings(ConfigStore& store, Settings& settings) {
  // "AppName" and "RunMode" come first, so they are read in the run mode the store starts with.
  settings.app_name = store.Text("AppName", settings.app_name);
  // Read in the store's starting run mode, so a "RunMode" inside a [prod] section counts while the
  // store is still in "prod".
  settings.run_mode = store.Text("RunMode", settings.run_mode);
  // Stored as written; the store lower-cases it only when it looks up a section.
  store.set_run_mode(settings.run_mode);
  ReadKeys(store, kServingKeys, settings);
  ReadKeys(store, kOffFeatureKeys, settings);
  ReadDependentKeys(store, settings);
}

void ReadSpecialKeys(const ConfigStore& store, Settings& settings) {
  // A non-empty value replaces the whole default list, so "/static" is served only when it is
  // listed again.
  if (std::string value = store.Text("StaticDir"); !value.empty()) {
    settings.static_dirs = ParseStaticDir(value);
  }
  if (std::string value = store.Text("StaticExtensionsToGzip"); !value.empty()) {
    std::vector<std::string> extensions = ParseStaticExtensions(value);
    // A value made only of commas, such as ",,", yields nothing and leaves the default list.
    if (!extensions.empty()) settings.static_extensions_to_gzip = std::move(extensions);
  }
  if (std::string value = store.Text("LogOutputs"); !value.empty()) {
    // The result is assigned even when it is empty, such as a value whose entries all lack ",",
    // which leaves no outputs at all.
    settings.log_outputs = ParseLogOutputs(value);
  }
}

std::vector<StaticDirEntry> ParseStaticDir(std::string_view value) {
  std::vector<StaticDirEntry> entries;
  for (std::string_view field : SplitFields(value)) {
    std::size_t colon = field.find(':');
    std::string_view prefix = colon == std::string_view::npos ? field : field.substr(0, colon);
    // "img:assets" gives ("/img", "assets"), the bare "static" gives ("/static", "static"),
    // ":files" gives ("/", "files"), and "a:" gives ("/a", "").
    std::string_view folder = colon == std::string_view::npos ? field : field.substr(colon + 1);
    Upsert(entries, StaticDirEntry{"/" + std::string(StripSlashes(prefix)), std::string(folder)},
           &StaticDirEntry::prefix);
  }
  return entries;
}

std::vector<std::string> ParseStaticExtensions(std::string_view value) {
  std::vector<std::string> extensions;
  for (std::string_view piece : base::Split(value, ',')) {
    std::string_view extension = TrimSpace(piece);
    if (extension.empty()) continue;
    // "css, .js,,png" gives ".css", ".js" and ".png".
    extensions.push_back(extension.starts_with('.') ? std::string(extension)
                                                    : "." + std::string(extension));
  }
  return extensions;
}

std::vector<LogOutputEntry> ParseLogOutputs(std::string_view value) {
  std::vector<LogOutputEntry> entries;
  for (std::string_view piece : base::Split(value, ';')) {
    // The first comma splits, so the settings text may contain commas. Names are compared
    // untrimmed, so " file" and "file" are two entries.
    std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) continue;
    Upsert(
        entries,
        LogOutputEntry{std::string(piece.substr(0, comma)), std::string(piece.substr(comma + 1))},
        &LogOutputEntry::name);
  }
  return entries;
}

}  // namespace pergola::web
