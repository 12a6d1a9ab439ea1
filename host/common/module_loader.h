#pragma once
// Parts of the program built apart, each loaded only by the runs that need it: the video encoders
// (FFmpeg) and the window (SDL). A module is looked for beside the program (as in the build
// folder), then where installing puts it relative to the program. Its one entry point returns a
// table whose first member is a build stamp, so that a module of another build is refused, not
// called.
#include <string>
#include <vector>

namespace mode13 {

// Every module's table begins with this.
struct ModuleStamp {
  const char* build;
};

// The version and a hash of every header the program and its modules share, made at build time:
// a module built from other headers is of another build.
const char* module_build();

// The places `file` is looked for, in order: full paths.
std::vector<std::string> module_paths(const std::string& file);

// The table of module `file` (`what` names it in messages: "video module"), loaded on the first
// call for it and kept until the program ends; null, with `error` set to one line that names the
// file, when the module is missing, is not a whole shared object (a file cut short, a FIFO: looked
// at before it is loaded), cannot be loaded, or is of another build.
const ModuleStamp* load_module(const std::string& file, const char* what, const char* entry,
                               std::string& error);

template <class Table>
const Table* load_module_table(const std::string& file, const char* what, const char* entry,
                               std::string& error) {
  return reinterpret_cast<const Table*>(load_module(file, what, entry, error));
}

}  // namespace mode13
