#include "web/templates/template_loader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "base/file.hpp"
#include "base/file_descriptor.hpp"
#include "logs/logger.hpp"

namespace pergola::web {
namespace {

using base::FileDescriptor;

constexpr std::string_view kTemplateExtensions[] = {"tpl", "html", "tmpl"};

// "a/b/c.tpl" -> "a/b"; "c.tpl" -> "".
std::string_view FolderOf(std::string_view name) {
  std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

// The lexical clean-up of a slash-separated path: repeated "/" and "." elements go, and each
// ".." takes away the element before it ("a/../b" is "b"); a relative path may keep leading
// "..". An empty result is ".".
std::string CleanPath(std::string_view path) {
  bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> kept;
  for (std::string_view piece : base::Split(path, '/')) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!rooted) {
        kept.push_back(piece);
      }
      continue;
    }
    kept.push_back(piece);
  }
  std::string clean = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) clean += '/';
    clean += kept[i];
  }
  return clean.empty() ? "." : clean;
}

// The non-empty parts joined with "/" and cleaned.
std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? joined : CleanPath(joined);
}

// The names in the actions `left`, blanks, `word`, blanks, "\"name\"" of `text`, in text order.
// The opening is matched as plain text, so only actions written in this exact form count.
std::vector<std::string_view> NamesInActions(std::string_view text, std::string_view left,
                                             std::string_view word) {
  std::vector<std::string_view> names;
  std::size_t pos = text.find(left);
  while (pos != std::string_view::npos) {
    std::size_t i = pos + left.size();
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t after_word = i + word.size();
    std::size_t blanks_end = after_word;
    while (blanks_end < text.size() && text[blanks_end] == ' ') ++blanks_end;
    std::size_t close = std::string_view::npos;
    if (text.substr(i, word.size()) == word && blanks_end > after_word &&
        blanks_end < text.size() && text[blanks_end] == '"') {
      close = text.find('"', blanks_end + 1);
    }
    if (close != std::string_view::npos && close > blanks_end + 1) {
      names.push_back(text.substr(blanks_end + 1, close - blanks_end - 1));
      pos = text.find(left, close + 1);
    } else {
      pos = text.find(left, pos + 1);
    }
  }
  return names;
}

base::Result<base::FileContent> ReadTemplateFile(const std::string& path) {
  // Non-blocking, so that a FIFO among the templates reads as empty instead of stalling.
  return base::ReadWholeFile(path, {.nonblocking = true});
}

// Whether a failure is that of opening a file (it is missing, or not to be opened), as against
// reading or parsing one.
bool IsOpenFailure(base::ErrorKind kind) {
  return kind == base::ErrorKind::kNotFound || kind == base::ErrorKind::kUnopenable;
}

struct FolderEntry {
  std::string name;
  bool is_folder;
};

// The walk below the views folder.
class Walker {
 public:
  explicit Walker(TemplateFiles& files) : files_(files) {}

  // Walks the open folder `fd` at `path`, whose entries are named `relative` + name. False,
  // with error() set, when a folder below cannot be opened.
  bool WalkFolder(int fd, const std::string& path, const std::string& relative) {
    std::optional<std::vector<FolderEntry>> entries = List(fd);
    if (!entries.has_value()) return true;  // opened but not listable: skipped
    for (const FolderEntry& entry : *entries) {
      std::string entry_path = path.ends_with('/') ? path + entry.name : path + "/" + entry.name;
      std::string entry_relative = relative.empty() ? entry.name : relative + "/" + entry.name;
      if (!entry.is_folder) {
        if (HasTemplateExtension(entry_relative)) Add(std::move(entry_relative));
        continue;
      }
      base::Result<FileDescriptor> sub = base::OpenForReading(entry_path, O_DIRECTORY | O_NOFOLLOW);
      if (!sub.ok()) {
        error_ = "open " + entry_path + ": " + sub.message();
        return false;
      }
      if (!WalkFolder(sub->release(), entry_path, entry_relative)) return false;
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // The folder's entries but symbolic links; nullopt when they cannot be listed. Takes `fd`.
  static std::optional<std::vector<FolderEntry>> List(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    bool listed = true;
    for (;;) {
      errno = 0;
      dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        listed = errno == 0;
        break;
      }
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info;
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      if (type != DT_LNK) entries.push_back({std::string(name), type == DT_DIR});
    }
    ::closedir(dir);
    if (!listed) return std::nullopt;
    return entries;
  }

  void Add(std::string name) {
    // Template names use "/" between folders, whatever a file name holds.
    for (char& c : name) {
      if (c == '\\') c = '/';
    }
    files_.groups[std::string(FolderOf(name))].push_back(name);
    files_.names.push_back(std::move(name));
  }

  TemplateFiles& files_;
  std::string error_;
};

}  // namespace

bool IsMissingFile(const BuildResult& built) {
  return IsOpenFailure(built.kind());
}

bool HasTemplateExtension(std::string_view path) {
  for (std::string_view extension : kTemplateExtensions) {
    if (path.size() > extension.size() && path.ends_with(extension) &&
        path[path.size() - extension.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::span<const std::string> TemplateFiles::GroupOf(std::string_view name) const {
  auto group = groups.find(FolderOf(name));
  if (group == groups.end()) return {};
  return group->second;
}

ViewsScan ScanViews(const std::string& views_path) {
  ViewsScan scan;
  // The views folder itself may be a symbolic link to a folder, so this open follows links; it
  // does not wait should the path name a FIFO.
  base::Result<FileDescriptor> root = base::OpenForReading(views_path, O_NONBLOCK);
  if (!root.ok()) {
    scan.state = root.kind() == base::ErrorKind::kNotFound ? ViewsScan::State::kMissing
                                                           : ViewsScan::State::kUnopenable;
    return scan;
  }
  struct stat info;
  if (::fstat(root->get(), &info) != 0 || !S_ISDIR(info.st_mode)) return scan;
  Walker walker(scan.files);
  if (!walker.WalkFolder(root->release(), views_path, "")) {
    scan.state = ViewsScan::State::kWalkFailed;
    scan.error = walker.error();
    scan.files = {};
  }
  return scan;
}

// One build: the set being filled and the files of the group already loaded while definitions
// were looked for.
class TemplateBuilder::Run {
 public:
  Run(const TemplateBuilder& builder, std::span<const std::string> group)
      : builder_(builder), group_(group), set_(builder.left_delim_, builder.right_delim_) {}

  BuildResult Build(std::string_view page) {
    std::string text;
    searched_.emplace(page);
    base::Status loaded = Load(page, nullptr, text);
    if (loaded.ok()) loaded = SearchDefinitions(text);
    if (!loaded.ok()) return loaded;
    return std::move(set_);
  }

 private:
  // Parses the file for `referred` into the set under that name, then the files its references
  // name, skipping names the set already holds and names without a template extension. A
  // "../" reference is taken from the folder of `referring` (the relative name of the file that
  // holds it); every other one from the views folder. `text` gets the file's text. A file that
  // cannot be opened fails with the kind of its open failure, one that cannot be read with
  // kUnreadable, one that does not parse with kMalformed.
  base::Status Load(std::string_view referred, const std::string* referring, std::string& text) {
    std::string relative(referred);
    std::string path;
    if (referred.starts_with("../") && referring != nullptr) {
      std::string_view folder = FolderOf(*referring);
      path = JoinPath({builder_.views_path_, folder, referred});
      relative = JoinPath({folder, referred});
    } else {
      path = JoinPath({builder_.views_path_, referred});
    }
    base::Result<base::FileContent> file = ReadTemplateFile(path);
    if (IsOpenFailure(file.kind())) {
      return base::Status::Error(file.kind(), "can't find template file:" + std::string(referred));
    }
    if (!file.ok()) return file.status();
    text = std::move(file->text);
    base::Status parsed = set_.Parse(referred, text);
    if (!parsed.ok()) return base::Status::Error(base::ErrorKind::kMalformed, parsed.message());
    for (std::string_view name : NamesInActions(text, builder_.left_delim_, "template")) {
      if (set_.Has(name) || !HasTemplateExtension(name)) continue;
      std::string ignored;
      if (base::Status loaded = Load(name, &relative, ignored); !loaded.ok()) return loaded;
    }
    return {};
  }

  // For each name that `text` uses and the set still lacks, loads the files of the group that
  // define it, each followed by the same search over its own text. A file that cannot be opened,
  // read or loaded is left out with a debug line; only a missing referenced file ends the build.
  base::Status SearchDefinitions(std::string_view text) {
    for (std::string_view name : NamesInActions(text, builder_.left_delim_, "template")) {
      if (set_.Has(name)) continue;
      for (const std::string& candidate : group_) {
        // A file loaded once is not loaded again: a {{define}} that its text shows but its parse
        // does not make (one inside a comment) would otherwise be searched for without end.
        if (searched_.contains(candidate)) continue;
        if (!Defines(candidate, name)) continue;
        searched_.insert(candidate);
        tmpl::TemplateSet before = set_;
        std::string loaded;
        base::Status failure = Load(candidate, nullptr, loaded);
        if (failure.ok()) failure = SearchDefinitions(loaded);
        if (IsOpenFailure(failure.kind())) return failure;
        if (!failure.ok()) {
          set_ = std::move(before);
          builder_.logger_.Log(logs::Level::kDebug, "template parse file err:", failure.message());
        }
      }
    }
    return {};
  }

  // Whether the group's file `candidate` holds a {{define "name"}}.
  bool Defines(const std::string& candidate, std::string_view name) const {
    base::Result<base::FileContent> file =
        ReadTemplateFile(JoinPath({builder_.views_path_, candidate}));
    if (!file.ok()) {
      std::string_view what = IsOpenFailure(file.kind())
                                  ? "template file parse error, not success open file:"
                                  : "template file parse error, not success read file:";
      builder_.logger_.Log(logs::Level::kDebug, what, file.message());
      return false;
    }
    for (std::string_view defined : NamesInActions(file->text, builder_.left_delim_, "define")) {
      if (defined == name) return true;
    }
    return false;
  }

  const TemplateBuilder& builder_;
  std::span<const std::string> group_;
  tmpl::TemplateSet set_;
  std::set<std::string, std::less<>> searched_;
};

TemplateBuilder::TemplateBuilder(std::string views_path, std::string left_delim,
                                 std::string right_delim, logs::Logger& logger)
    : views_path_(std::move(views_path)),
      left_delim_(std::move(left_delim)),
      right_delim_(std::move(right_delim)),
      logger_(logger) {}

BuildResult TemplateBuilder::Build(std::string_view page,
                                   std::span<const std::string> group) const {
  return Run(*this, group).Build(page);
}

}  // namespace pergola::web
