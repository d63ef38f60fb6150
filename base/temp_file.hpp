#pragma once

#include <string>
#include <string_view>

#include "base/file_descriptor.hpp"
#include "base/status.hpp"

// Temporary files of one owner each, in the system's temporary folder.
//
//   base::Result<base::FileDescriptor> spool = base::OpenUnlinkedTempFile("body-");
//   base::Result<base::NamedTempFile> kept = base::CreateTempFile("multipart-");
//
// Every file is created exclusively (O_EXCL) with mode 0600 and close-on-exec, so no other
// process or user can have opened or pre-placed it, nor inherits it.
namespace pergola::base {

// The temporary folder: $TMPDIR when it is set and not empty, else "/tmp". Read at each call,
// so that a change of TMPDIR shows in the next file.
std::string TempFolder();

struct NamedTempFile {
  FileDescriptor fd;  // open for reading and writing
  std::string path;   // TempFolder(), "/", the prefix and a random suffix
};

// Creates an empty file named `prefix` and a random suffix in TempFolder(). The caller removes
// it. Error: "creating a temporary file in FOLDER: <errno text>" (kNotFound when the folder does
// not exist, else kUnopenable).
Result<NamedTempFile> CreateTempFile(std::string_view prefix);

// A file with no name in TempFolder(), open for reading and writing: it goes when the
// descriptor is closed, however the process ends. O_TMPFILE where the file system has it, else
// a file of CreateTempFile(prefix) that is removed at once. Errors as for CreateTempFile.
Result<FileDescriptor> OpenUnlinkedTempFile(std::string_view prefix);

}  // namespace pergola::base
