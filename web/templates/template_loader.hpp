#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.hpp"
#include "tmpl/template_set.hpp"

namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

// Finding the page templates of the views folder and building the template set of each.
//
//   ViewsScan scan = ScanViews("views");
//   TemplateBuilder builder("views", "{{", "}}", logger);
//   BuildResult built = builder.Build("index.tpl", scan.files.GroupOf("index.tpl"));
//
// A page file's set holds the file under its name plus every template it pulls in: the files it
// names in {{template "x.tpl"}} (recursively), and, for each name it uses that is still
// undefined, the files of its own folder that {{define}} that name.
namespace pergola::web {

// True when `path` ends in "." and one of "tpl", "html", "tmpl", compared byte for byte.
bool HasTemplateExtension(std::string_view path);

// The template files found below the views folder.
struct TemplateFiles {
  // Every template name (the path relative to the views folder, "/" between folders), in the
  // order the walk met them.
  std::vector<std::string> names;
  // The names by their folder part ("" for the views folder itself, "getusercontroller").
  std::map<std::string, std::vector<std::string>, std::less<>> groups;

  // The names in the folder of `name`; empty when there are none.
  std::span<const std::string> GroupOf(std::string_view name) const;
};

// What a walk of the views folder found.
struct ViewsScan {
  enum class State {
    kFound,       // the folder was walked; `files` holds what it contains
    kMissing,     // the folder does not exist
    kUnopenable,  // it exists but cannot be opened
    kWalkFailed,  // a folder below it cannot be opened; `error` says which and why
  };
  State state = State::kFound;
  std::string error;
  TemplateFiles files;
};

// Walks `views_path` (relative to the working directory, or absolute; it may be a symbolic link
// to a folder) and every folder below it. Symbolic links below it are neither loaded nor entered;
// entries are taken in the order the operating system lists them; a folder whose entries cannot
// be listed is skipped. A template file is any entry that is neither a folder nor a symbolic link
// and has a template extension. Only reads the file system; thread-safe.
ViewsScan ScanViews(const std::string& views_path);

// The outcome of building one page file's template set: the set, or why the build failed. The
// kind of a failure tells its cause: kNotFound or kUnopenable when the page file, or a file that
// it names, cannot be opened ("can't find template file:" and the name); kUnreadable when one
// cannot be read ("read PATH: " and the reason); kMalformed when one does not parse.
using BuildResult = base::Result<tmpl::TemplateSet>;

// Whether the build failed for a file that cannot be opened. The caller fails the start or the
// request; this is no parse error.
bool IsMissingFile(const BuildResult& built);

// Builds template sets for the page files of one views folder. Thread-safe: Build only reads
// the builder and the file system.
class TemplateBuilder {
 public:
  // `views_path` as "ViewsPath" sets it; the delimiters of "TemplateLeft" and "TemplateRight",
  // never empty (also the opening of the {{template}} and {{define}} actions that the build
  // looks for); `logger` gets the debug lines of the definition search. Both must outlive the
  // builder.
  TemplateBuilder(std::string views_path, std::string left_delim, std::string right_delim,
                  logs::Logger& logger);

  // The set of the template file `page` (a template name) whose folder holds the template files
  // `group`. References are loaded from the views folder; "../x.tpl" is taken from the folder of
  // the referring file. A file of the group that cannot be opened, read or loaded while a
  // definition is looked for is left out, with a debug line; a name that stays undefined is no
  // failure here (executing a page that reaches it fails).
  BuildResult Build(std::string_view page, std::span<const std::string> group) const;

 private:
  class Run;

  std::string views_path_;
  std::string left_delim_;
  std::string right_delim_;
  logs::Logger& logger_;
};

}  // namespace pergola::web
