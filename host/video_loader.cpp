/*
 * Finds the video module near the program, loads it on the first export asked for, and lets it
 * make the export object. The search runs once per process and its outcome, a module or an error
 * text, is kept, so later calls give the same answer without looking again. A missing candidate is
 * passed over, but one that is there and fails to load or to match ends the search.
 */
#include "host/video_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace mode13 {

namespace fs = std::filesystem;

std::vector<std::string> video_module_paths() {
  std::error_code ec;
  // The program itself, links resolved: a link to it elsewhere still finds its module.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  // With no path to start from the list is empty, and load_module then names just the module in
  // its message.
  if (ec || program.empty()) return {};
  const fs::path dir = program.parent_path();
  return {
      (dir / MODE13_VIDEO_MODULE).lexically_normal().string(),
      (dir / MODE13_VIDEO_MODULE_FROM_PROGRAM / MODE13_VIDEO_MODULE).lexically_normal().string()};
}

namespace {

struct LoadedModule {
  const VideoModule* module = nullptr;
  std::string error;  // why not, when module is null
};

LoadedModule load_module() {
  const std::vector<std::string> paths = video_module_paths();
  for (const std::string& path : paths) {
    // Only a missing file moves on to the next path; after other access errors dlopen is still
    // tried, so that its message gives the reason.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) continue;
    // Never unloaded: the exports it makes live until the program ends.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return {nullptr, path + " cannot be loaded: " + (why ? why : "unknown error")};
    }
    using Entry = const VideoModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, VideoModuleEntry));
    const VideoModule* module = entry ? entry() : nullptr;
    // Compared before open is called, because both sides must agree on the layout of what passes
    // between them.
    if (!module || std::strcmp(module->build, VideoModuleBuild) != 0)
      return {nullptr, path + " belongs to another build of mode13"};
    return {module, {}};
  }
  std::string where;
  for (const std::string& path : paths) where += (where.empty() ? "" : " or ") + path;
  return {nullptr, "the video module is not installed (no " +
                       (where.empty() ? std::string(MODE13_VIDEO_MODULE) : where) + ")"};
}

}  // namespace

std::unique_ptr<VideoOutput> open_video_export(const VideoExportSettings& settings,
                                               std::string& error) {
  static const LoadedModule loaded = load_module();
  if (!loaded.module) {
    error = settings.name + ": cannot export video: " + loaded.error;
    return nullptr;
  }
  return std::unique_ptr<VideoOutput>(loaded.module->open(settings));
}

}  // namespace mode13
