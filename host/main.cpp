// mode13: plays the show in a window, or renders it headless to frames, sound or video.
#include <cstdio>

#include "host/headless.h"
#include "host/music_report.h"
#include "host/options.h"
#include "host/stop_request.h"

int main(int argc, char** argv) {
  const mode13::ParseOutcome parsed = mode13::parse_command_line(argc, argv);
  if (!parsed.options) {
    if (!parsed.output.empty()) std::fputs(parsed.output.c_str(), stdout);
    if (!parsed.error.empty()) std::fprintf(stderr, "%s\n", parsed.error.c_str());
    return parsed.exit_code;
  }
  // A module the user named that cannot be read at all is refused before anything is written.
  if (const std::string refusal = mode13::module_refusal(parsed.options->module_path); !refusal.empty()) {
    std::fprintf(stderr, "mode13: %s\n", refusal.c_str());
    return 1;
  }
  static mode13::StopRequest stop;
  mode13::install_signal_handlers(stop);
  try {
    return parsed.options->headless() ? mode13::run_headless(*parsed.options, stop)
                                      : mode13::run_live(*parsed.options, stop);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mode13: %s\n", e.what());
    return 1;
  }
}
