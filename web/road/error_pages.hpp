#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The framework's error pages: the table of installed error handlers, keyed by a code of three
// digits, and the fixed HTML page each of them writes.
//
// The table is filled by InstallDefaultErrorHandlers() at start, before serving, and only read
// afterwards, so lookups take no lock and are thread-safe from then on.
//
//   web::InstallDefaultErrorHandlers();
//   if (auto status = web::PickErrorHandler("404")) {
//     writer.GiveStatus(*status);
//     writer.Write(web::ErrorPageHtml(*status));
//   }
namespace pergola::web {

// The codes that get a default handler, in ascending order.
inline constexpr std::array<std::string_view, 12> kDefaultErrorCodes = {
    "401", "402", "403", "404", "405", "417", "422", "500", "501", "502", "503", "504"};

// Enters the default handler of each of kDefaultErrorCodes that has none yet. Idempotent.
// Not thread-safe: a start hook, run before the server starts.
void InstallDefaultErrorHandlers();

// True when a handler is installed for exactly this text ("404"; not "0404" or " 404"). False
// for every code before InstallDefaultErrorHandlers().
bool IsInstalledErrorCode(std::string_view code);

// The status of the handler that answers `code`: the code's own handler, else the one for
// "503", else the one for "500"; std::nullopt when none of the three is installed.
std::optional<int> PickErrorHandler(std::string_view code);

// The error page of `code`, built afresh: a line break, the HTML document, the code's reason
// phrase as title and heading, its fixed message (none for a code without a default handler), a
// "Go Home" link to "/" and a last line naming the framework and its version. Its leading
// document-type declaration makes content sniffing label it "text/html; charset=utf-8".
// Thread-safe.
std::string ErrorPageHtml(int code);

}  // namespace pergola::web
