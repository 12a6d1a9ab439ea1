#include "host/headless.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/show_length.h"
#include "host/show_session.h"

namespace mode13 {

namespace fs = std::filesystem;

int exit_status_after(const StopRequest& stop, int otherwise) {
  const int sig = stop.signal.load();
  return sig ? 128 + sig : otherwise;
}

int run_headless(const HostOptions& options, StopRequest& stop) {
  ShowSession session(session_config_from_process(options.module_path, options.rate), stop);
  std::string failure;

  if (!options.frames_dir.empty()) {
    std::error_code ec;
    fs::create_directories(options.frames_dir, ec);
    if (ec || !fs::is_directory(options.frames_dir)) {
      std::fprintf(stderr, "mode13: %s: cannot make the folder: %s\n", options.frames_dir.c_str(),
                   (ec ? ec.message() : std::string("not a folder")).c_str());
      return 1;
    }
    session.on_frame([&](std::uint64_t n, const FrameImage& frame) {
      if (n > ShowFrames) return true;
      char name[32];
      std::snprintf(name, sizeof name, "frame-%05llu.png", static_cast<unsigned long long>(n));
      const std::string path = (fs::path(options.frames_dir) / name).string();
      const std::string err = write_frame_png(path, frame);
      if (err.empty()) return true;
      failure = path + ": " + err;
      return false;
    });
  }
  const bool only_one_frame = options.frame && options.frames_dir.empty() && options.export_path.empty();
  if (options.frame) {
    const auto wanted = static_cast<std::uint64_t>(*options.frame);
    session.on_frame([&, wanted](std::uint64_t n, const FrameImage& frame) {
      if (n != wanted) return true;
      const std::string err = write_frame_png(options.png_path, frame);
      if (!err.empty()) failure = options.png_path + ": " + err;
      // A single frame needs nothing after it.
      return err.empty() && !only_one_frame;
    });
  }
  if (!options.export_path.empty()) {
    std::fprintf(stderr, "mode13: %s: export is not available yet\n", options.export_path.c_str());
    return 1;
  }

  session.run();
  if (!failure.empty()) {
    std::fprintf(stderr, "mode13: %s\n", failure.c_str());
    return 1;
  }
  return exit_status_after(stop, 0);
}

}  // namespace mode13
