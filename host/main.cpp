// mode13: plays the show in a window, or renders it headless to frames, sound or video.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/cli/options.h"
#include "host/common/error_line.h"
#include "host/common/music_report.h"
#include "host/common/stop_request.h"
#include "host/common/window_module.h"
#include "host/export/headless.h"

int main(int argc, char** argv) {
  const mode13::ParseOutcome parsed = mode13::parse_command_line(argc, argv);
  if (!parsed.options) {
    // --help and --version: text that did not reach its reader is a failure, said in one line.
    if (!parsed.output.empty() &&
        (std::fputs(parsed.output.c_str(), stdout) < 0 || std::fflush(stdout) != 0)) {
      mode13::print_error_line(std::string("cannot write to the standard output: ") +
                               std::strerror(errno));
      return 1;
    }
    if (!parsed.error.empty()) std::fputs((mode13::printable(parsed.error) + "\n").c_str(), stderr);
    return parsed.exit_code;
  }
  static mode13::StopRequest stop;
  mode13::install_signal_handlers(stop);
  // A module the user named that cannot be read at all is refused before anything is written.
  if (const std::string refusal = mode13::module_refusal(parsed.options->module_path);
      !refusal.empty()) {
    mode13::print_error_line(refusal);
    return 1;
  }
  try {
    return parsed.options->headless() ? mode13::run_headless(*parsed.options, stop)
                                      : mode13::play_in_window(*parsed.options, stop);
  } catch (const std::exception& e) {
    mode13::print_error_line(e.what());
    return 1;
  }
}
