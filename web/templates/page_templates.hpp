#pragma once

#include <string>

#include "base/status.hpp"
#include "logs/output.hpp"
#include "web/road/renderer.hpp"
#include "web/templates/template_loader.hpp"
#include "web/templates/template_table.hpp"

namespace pergola::logs {
class Logger;
}  // namespace pergola::logs

// The page templates of the views folder ("ViewsPath"): loaded once at start, rendered after a
// handler that wrote nothing (auto-render), and in run mode "dev" re-read before each render.
//
//   PageTemplates templates(settings, logger);
//   base::Status loaded = templates.Load();   // the start hook; an error stops the start
//   RoadHooks hooks{.renderer = &templates};
namespace pergola::web {

struct Settings;

class PageTemplates final : public Renderer {
 public:
  // `settings` and `logger` must outlive the object. `plain_output` gets the line that reports
  // a failed walk ("Walk() returned " and the error), which carries no time stamp or level;
  // standard output by default.
  PageTemplates(const Settings& settings, logs::Logger& logger, logs::LineSink plain_output = {});

  // Builds and stores the set of every template file below the views folder. Success, loading
  // nothing, when the folder does not exist. Errors: "dir open err" when it exists but cannot be
  // opened; the opening error when a folder below it cannot be (after the walk line); "can't
  // find template file:" and the name when a page or a file it names cannot be opened; the
  // engine's error when one cannot be read or parsed (after the error line "parse template
  // err:", the name and the error). In run mode "dev" each error but a missing file is first
  // logged as a warning. Call once, before serving; not thread-safe with Render.
  base::Status Load();

  // Auto-render: executes TemplateNameFor(controller) with the controller's data and writes the
  // page through the output with its "Content-Length" ("Content-Type" "text/html;
  // charset=utf-8" unless one is set). In run mode "dev" the template's file is re-read first.
  // A template missing from the table, and in "dev" a page or a file it names that cannot be
  // opened at the re-read, raise a request failure. A failed execution is returned (after a
  // debug line "template Execute err:" and the error), with status 500 given and no byte of the
  // page written. Thread-safe.
  base::Status Render(Controller& controller) override;

 private:
  // Re-reads the one template `name` when the views folder holds a template file of that name.
  void ReRead(const std::string& name);
  // Under the write side of the table's lock: builds the set of `name` and stores it, or logs
  // the "parse template err:" line when the build fails with an error.
  BuildResult BuildAndStore(const std::string& name, const TemplateFiles& files);
  // A failure that stops the start; in run mode "dev" it is logged as a warning first.
  base::Status StartFailure(const std::string& text);

  const Settings& settings_;
  logs::Logger& logger_;
  logs::LineSink plain_output_;
  TemplateBuilder builder_;
  TemplateTable table_;
};

}  // namespace pergola::web
