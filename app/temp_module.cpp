#include <string>

#include "app/assets.h"
#include "app/show.h"

namespace mode13 {

namespace {
// The preferred name first; if anything at all is already there, the next free one.
std::string candidate_name(const std::string& directory, int attempt) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  if (attempt == 0) return path + "autoexec.old";
  return path + "autoexec-" + std::to_string(attempt) + ".old";
}
constexpr int Attempts = 100;
}  // namespace

void write_temp_module(Show& show) {
  Dos& dos = show.machine.dos;
  const ConstBytes module = embedded_assets().embedded_module;
  show.temp_module_path.clear();
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    const std::string path = candidate_name(show.config.temp_directory, attempt);
    const auto handle = dos.file_create_new(path.c_str());
    if (!handle) continue;
    show.temp_module_path = path;
    // One write of the whole module; a short write goes unnoticed and the loader reads a short
    // file.
    const auto written =
        dos.file_write(*handle, module.data(), static_cast<std::uint16_t>(module.size()));
    dos.file_close(*handle);
    show.startup.temp_module_written = written && *written == module.size();
    return;
  }
}

}  // namespace mode13
