#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small request builders and process probes for the black-box tests of files and forms.
namespace pergola::e2e {

// The field lines of the two form bodies; multipart bodies use the boundary "b".
inline constexpr std::string_view kUrlEncoded =
    "Content-Type: application/x-www-form-urlencoded\r\n";
inline constexpr std::string_view kMultipart = "Content-Type: multipart/form-data; boundary=b\r\n";
// What POST /getuser answers before the echoed value "data".
inline constexpr std::string_view kEchoPrefix = "you request pos data is ";

// One request with `fields` (each ending in CRLF) and a body; a Content-Length is added when a
// body is given and the fields name none.
inline std::string Request(std::string_view method, std::string_view target,
                           std::string_view fields = "", std::string_view body = "") {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n";
  text += fields;
  if (!body.empty() && fields.find("Content-Length") == std::string_view::npos) {
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  text += "\r\n";
  text += body;
  return text;
}

// One part of a multipart/form-data body: its Content-Disposition parameters as written (for
// instance `name="data"; filename="a.bin"`), further header lines, and its content.
struct FormPart {
  std::string disposition;
  std::string content;
  std::string extra_fields = "";
};

// The parts framed with `boundary`; `closed` false leaves out the closing delimiter.
inline std::string MultipartBody(std::string_view boundary, const std::vector<FormPart>& parts,
                                 bool closed = true) {
  std::string body;
  for (const FormPart& part : parts) {
    body += "--" + std::string(boundary) + "\r\n";
    body += "Content-Disposition: form-data; " + part.disposition + "\r\n";
    body += part.extra_fields;
    body += "\r\n" + part.content + "\r\n";
  }
  if (closed) body += "--" + std::string(boundary) + "--\r\n";
  return body;
}

// The peak resident set ("VmHWM") of process `pid` in KiB, or nullopt when it cannot be read.
inline std::optional<long> PeakResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return std::nullopt;
}

// The names of the entries of `folder`, in no particular order (empty when it cannot be read).
inline std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The targets of the open descriptors of process `pid` that lie below `folder` (an unlinked file
// keeps its old path with " (deleted)" after it).
inline std::vector<std::string> OpenFilesBelow(pid_t pid, const std::filesystem::path& folder) {
  std::vector<std::string> targets;
  std::error_code error;
  std::string prefix = folder.string() + "/";
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with(prefix)) targets.push_back(target);
  }
  return targets;
}

}  // namespace pergola::e2e
