#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "web/config/config_store.hpp"
#include "web/config/framework.hpp"

// The settings record: every setting with its built-in default, filled from the configuration
// file at start-up (see config_loader.hpp) and only read afterwards, without locks.
namespace pergola::web {

// One entry of the static-folder map: URL prefix ("/static") to folder ("static").
struct StaticDirEntry {
  std::string prefix;  // begins with "/", no trailing "/" unless it is "/"
  std::string folder;  // relative to the working directory unless absolute; may be empty
  bool operator==(const StaticDirEntry&) const = default;
};

// One entry of the log-output map: output name to its settings text.
struct LogOutputEntry {
  std::string name;
  std::string config;
  bool operator==(const LogOutputEntry&) const = default;
};

// The "AccessLogsFormat" value that selects the Apache-style access line (any other: JSON).
inline constexpr std::string_view kApacheAccessLogFormat = "APACHE_FORMAT";

struct Settings {
  std::string app_name = "webapp";                         // "AppName"
  std::string run_mode{kDefaultRunMode};                   // "RunMode"
  bool router_case_sensitive = true;                       // "RouterCaseSensitive"
  std::string server_name{kFrameworkName};                 // "ServerName"
  bool recover_panic = true;                               // "RecoverPanic"
  bool copy_request_body = false;                          // "CopyRequestBody"
  bool enable_gzip = false;                                // "EnableGzip"
  std::int64_t max_memory = 1 << 26;                       // "MaxMemory", bytes
  bool enable_errors_show = true;                          // "EnableErrorsShow"
  bool enable_errors_render = true;                        // "EnableErrorsRender"
  std::int64_t server_timeout = 0;                         // "ServerTimeOut", seconds; 0: none
  bool listen_tcp4 = false;                                // "ListenTCP4"
  bool enable_http = true;                                 // "EnableHTTP"
  std::string http_addr;                                   // "HTTPAddr"; empty: all interfaces
  std::int64_t http_port = 8080;                           // "HTTPPort"
  bool auto_render = true;                                 // "AutoRender"
  bool directory_index = false;                            // "DirectoryIndex"
  std::string template_left = "{{";                        // "TemplateLeft"
  std::string template_right = "}}";                       // "TemplateRight"
  std::string views_path = "views";                        // "ViewsPath"
  bool access_logs = false;                                // "AccessLogs"
  bool enable_static_logs = false;                         // "EnableStaticLogs"
  std::string access_logs_format{kApacheAccessLogFormat};  // "AccessLogsFormat"
  bool file_line_num = true;                               // "FileLineNum"
  std::vector<StaticDirEntry> static_dirs{{"/static", "static"}};     // "StaticDir"
  std::vector<std::string> static_extensions_to_gzip{".css", ".js"};  // "StaticExtensionsToGzip"
  std::vector<LogOutputEntry> log_outputs{{"console", ""}};           // "LogOutputs"
  // Read only with "EnableGzip" on.
  std::int64_t gzip_min_length = 20;                 // "gzipMinLength"
  std::int64_t gzip_compress_level = -1;             // "gzipCompressLevel", zlib's default
  std::vector<std::string> included_methods{"GET"};  // "includedMethods", upper-cased

  // Features that stay off unless set; read by the same rules, used nowhere else yet.
  bool session_on = false;                                                 // "SessionOn"
  std::string session_provider = "memory";                                 // "SessionProvider"
  std::string session_name = base::ToLower(kFrameworkName) + "sessionID";  // "SessionName"
  std::int64_t session_gc_max_lifetime = 3600;     // "SessionGCMaxLifetime", seconds
  std::string session_provider_config;             // "SessionProviderConfig"
  std::int64_t session_cookie_lifetime = 0;        // "SessionCookieLifeTime", seconds
  bool session_auto_set_cookie = true;             // "SessionAutoSetCookie"
  std::string session_domain;                      // "SessionDomain"
  bool session_disable_http_only = false;          // "SessionDisableHTTPOnly"
  bool session_enable_sid_in_http_header = false;  // "SessionEnableSidInHTTPHeader"
  // "SessionNameInHTTPHeader"
  std::string session_name_in_http_header = std::string(kFrameworkName) + "sessionid";
  bool session_enable_sid_in_url_query = false;                   // "SessionEnableSidInURLQuery"
  std::string session_config;                                     // "sessionConfig", with SessionOn
  bool enable_https = false;                                      // "EnableHTTPS"
  bool enable_mutual_https = false;                               // "EnableMutualHTTPS"
  std::string https_addr;                                         // "HTTPSAddr"
  std::int64_t https_port = 10443;                                // "HTTPSPort"
  std::string https_cert_file;                                    // "HTTPSCertFile"
  std::string https_key_file;                                     // "HTTPSKeyFile"
  std::string trust_ca_file;                                      // "TrustCaFile"
  bool auto_tls = false;                                          // "AutoTLS"
  std::string tls_cache_dir = ".";                                // "TLSCacheDir"
  bool enable_admin = false;                                      // "EnableAdmin"
  std::string admin_addr = "localhost";                           // "AdminAddr"
  std::int64_t admin_port = 8088;                                 // "AdminPort"
  bool enable_fcgi = false;                                       // "EnableFcgi"
  bool enable_std_io = false;                                     // "EnableStdIo"
  bool graceful = false;                                          // "Graceful"
  bool enable_xsrf = false;                                       // "EnableXSRF"
  std::string xsrf_key = base::ToLower(kFrameworkName) + "xsrf";  // "XSRFKey"
  std::int64_t xsrf_expire = 0;                                   // "XSRFExpire", seconds

  // Only the exact run mode "dev" switches on the development behaviour ("DEV" does not).
  bool IsDev() const { return run_mode == "dev"; }
};

// Reads every setting from `store`, each under its key and by the store's run-mode rule, in
// order: "AppName", then "RunMode", which becomes the store's run mode for every later key,
// then the rest. A key that is missing, empty or does not parse keeps the current value.
void ReadSettings(ConfigStore& store, Settings& settings);

// Reads "StaticDir", "StaticExtensionsToGzip" and "LogOutputs" with the store's run mode.
void ReadSpecialKeys(const ConfigStore& store, Settings& settings);

// "StaticDir": entries separated by white space, each "prefix:folder" (split at its first ":")
// or a bare folder served under its own name; the prefix gets one leading "/" and loses the
// slashes at its ends; a repeated prefix replaces the earlier entry.
std::vector<StaticDirEntry> ParseStaticDir(std::string_view value);
// "StaticExtensionsToGzip": entries separated by ",", trimmed, empty ones skipped, each given a
// leading "." where it lacks one. May be empty, and then the default list stays.
std::vector<std::string> ParseStaticExtensions(std::string_view value);
// "LogOutputs": entries separated by ";", each "name,settings" split at its first ","; neither
// part is trimmed; an entry without "," is skipped; a repeated name keeps its last settings.
std::vector<LogOutputEntry> ParseLogOutputs(std::string_view value);

}  // namespace pergola::web
