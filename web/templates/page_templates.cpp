#include "web/templates/page_templates.hpp"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "http/header_map.hpp"
#include "logs/logger.hpp"
#include "web/config/settings.hpp"
#include "web/request/context.hpp"
#include "web/road/failure.hpp"
#include "web/road/template_name.hpp"
#include "web/routing/controller.hpp"
#include "web/templates/template_data.hpp"

namespace pergola::web {
namespace {

constexpr std::string_view kPageContentType = "text/html; charset=utf-8";
// A render buffer grown by one very large page is given back rather than kept.
constexpr std::size_t kMaxKeptPageBytes = 256 * 1024;

void WriteStandardOutput(std::string_view line) {
  [[maybe_unused]] ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace

PageTemplates::PageTemplates(const Settings& settings, logs::Logger& logger,
                             logs::LineSink plain_output)
    : settings_(settings),
      logger_(logger),
      plain_output_(plain_output ? std::move(plain_output) : WriteStandardOutput),
      builder_(settings.views_path, settings.template_left, settings.template_right, logger) {}

base::Status PageTemplates::Load() {
  ViewsScan scan = ScanViews(settings_.views_path);
  switch (scan.state) {
    case ViewsScan::State::kMissing:
      return {};
    case ViewsScan::State::kUnopenable:
      return StartFailure("dir open err");
    case ViewsScan::State::kWalkFailed:
      plain_output_("Walk() returned " + scan.error + "\n");
      return StartFailure(scan.error);
    case ViewsScan::State::kFound:
      break;
  }
  for (const std::string& name : scan.files.names) {
    BuildResult built = BuildAndStore(name, scan.files);
    if (IsMissingFile(built)) return built.status();
    if (!built.ok()) return StartFailure(built.message());
  }
  return {};
}

base::Status PageTemplates::Render(Controller& controller) {
  std::string name = TemplateNameFor(controller);
  if (settings_.IsDev()) ReRead(name);
  // Each thread renders with buffers of its own that keep their capacity from page to page.
  thread_local std::vector<tmpl::Field> data;
  thread_local std::string page;
  page.clear();
  // The template reads the data where it lies, so the data stays locked while it runs.
  std::optional<base::Status> executed =
      controller.data().Read([&](RequestData::Entries entries) {
        TemplateFields(entries, data);
        return table_.Execute(name, data, page,
                              settings_.IsDev() ? TemplateTable::Locking::kReadSide
                                                : TemplateTable::Locking::kNone);
      });
  data.clear();
  if (!executed.has_value()) {
    RaiseRequestFailure("can't find templatefile in the path:" + settings_.views_path + "/" + name);
  }
  Context& context = controller.context();
  if (!executed->ok()) {
    logger_.Log(logs::Level::kDebug, "template Execute err:", *executed);
    // The page is incomplete, so none of it is sent; an empty 200 would pass for a valid page.
    context.response().GiveStatus(500);
    return *executed;
  }
  http::HeaderMap& header = context.response().header();
  if (!header.Has("Content-Type")) header.SetCanonical("Content-Type", kPageContentType);
  context.output().WriteBody(page);
  if (page.capacity() > kMaxKeptPageBytes) page = std::string();
  return {};
}

// The whole folder is walked again, so that a template file created after start is found; only
// `name` is rebuilt. A file that no longer parses keeps its last good set in the table.
void PageTemplates::ReRead(const std::string& name) {
  ViewsScan scan = ScanViews(settings_.views_path);
  if (scan.state == ViewsScan::State::kWalkFailed) {
    plain_output_("Walk() returned " + scan.error + "\n");
    return;
  }
  if (scan.state != ViewsScan::State::kFound) return;
  const std::vector<std::string>& names = scan.files.names;
  if (std::find(names.begin(), names.end(), name) == names.end()) return;
  BuildResult built = BuildAndStore(name, scan.files);
  if (IsMissingFile(built)) RaiseRequestFailure(built.message());
}

BuildResult PageTemplates::BuildAndStore(const std::string& name, const TemplateFiles& files) {
  TemplateTable::Writer writer = table_.Lock();
  BuildResult built = builder_.Build(name, files.GroupOf(name));
  if (built.ok()) {
    writer.Store(name, *built);
  } else if (!IsMissingFile(built)) {
    logger_.Log(logs::Level::kError, "parse template err:", name, built.message());
  }
  return built;
}

base::Status PageTemplates::StartFailure(const std::string& text) {
  if (settings_.IsDev()) logger_.Log(logs::Level::kWarning, text);
  return base::Status::Error(text);
}

}  // namespace pergola::web
