// --inspect N: the show recorded with the machine's state up to frame N, and that frame's state
// printed as JSON.
#include <cstdio>

#include "app/machine_state_json.h"
#include "app/show_length.h"
#include "host/common/error_line.h"
#include "host/common/show_session.h"
#include "host/export/headless.h"

namespace mode13 {

int run_inspect(const HostOptions& options, StopRequest& stop) {
  SessionConfig config = session_config_from_process(options.module_path, options.rate,
                                                     options.card_filter, options.card_log);
  config.sound = false;  // the chip runs all the same, so every voice stands as it would
  ShowSession session(config, stop);
  const auto last = static_cast<std::uint64_t>(*options.inspect_frame);
  ShowRecording recording(last, options.rate, true);
  session.record(recording);
  session.on_frame([last](std::uint64_t n, const FrameImage&) { return n < last; });
  session.run();
  if (stop.requested()) return exit_status_after(stop, 1);
  const std::string json = machine_state_json(recording, last);
  if (json.empty()) {
    print_error_line("mode13: the show ended before frame " + std::to_string(last));
    return 1;
  }
  if (std::fputs(json.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    print_error_line("mode13: the state cannot be written to standard output");
    return 1;
  }
  return 0;
}

}  // namespace mode13
