#include "host/common/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

namespace mode13 {

namespace fs = std::filesystem;

std::vector<std::string> module_paths(const std::string& file) {
  std::error_code ec;
  // The program itself, links resolved: a link to it elsewhere still finds its modules.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return {};
  const fs::path dir = program.parent_path();
  return {(dir / file).lexically_normal().string(),
          (dir / MODE13_MODULES_FROM_PROGRAM / file).lexically_normal().string()};
}

namespace {

struct Loaded {
  const ModuleStamp* table = nullptr;
  std::string error;  // why not, when table is null
};

Loaded load(const std::string& file, const char* what, const char* entry) {
  const std::vector<std::string> paths = module_paths(file);
  for (const std::string& path : paths) {
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) continue;
    // Bound at once, so a module that lacks something fails here, not halfway through a run.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return {nullptr, path + " cannot be loaded: " + (why ? why : "unknown error")};
    }
    using Entry = const ModuleStamp* (*)();
    const auto function = reinterpret_cast<Entry>(::dlsym(handle, entry));
    const ModuleStamp* table = function ? function() : nullptr;
    if (!table || !table->build || std::strcmp(table->build, ModuleBuild) != 0)
      return {nullptr, path + " belongs to another build of mode13"};
    return {table, {}};
  }
  std::string where;
  for (const std::string& path : paths) where += (where.empty() ? "" : " or ") + path;
  return {nullptr, std::string("the ") + what + " is not installed (no " +
                       (where.empty() ? file : where) + ")"};
}

}  // namespace

const ModuleStamp* load_module(const std::string& file, const char* what, const char* entry,
                               std::string& error) {
  // Only the main thread loads modules, before the run starts.
  static std::map<std::string, Loaded> loaded;
  auto it = loaded.find(file);
  if (it == loaded.end()) it = loaded.emplace(file, load(file, what, entry)).first;
  error = it->second.error;
  return it->second.table;
}

}  // namespace mode13
